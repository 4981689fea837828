-- First visits through the front: each asks the front for /quillet.so, follows the redirect into the
-- site it was given, and counts the page that starts the session there. Run with -t equal to -c.
local location = nil
visits = 0  -- pages that started a session

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

function request()
  if location then
    return wrk.format("GET", location, {})
  end
  return wrk.format("GET", "/quillet.so", {})
end

function response(status, headers, body)
  if status == 302 then
    location = headers["Location"]
    return
  end
  if location and body:find('name="_VIRN_SESSIONID"', 1, true) then
    visits = visits + 1
  end
  location = nil
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do
    total = total + thread:get("visits")
  end
  print("first visits: " .. total)
end
