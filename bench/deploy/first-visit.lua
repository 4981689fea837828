-- First visits through the front: each asks the front for /quillet.so, follows the redirect into the
-- site it was given, and counts the page that starts the session there. Run with -t equal to -c.
local location = nil

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "../counted.lua")
counted("visits", "first visits")  -- pages that started a session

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
