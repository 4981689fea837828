-- In-session pages through the front: each connection (run with -t equal to -c) makes a first visit,
-- follows the redirect into its site and from then on posts to its session there.
local location = nil
local site = nil  -- "/siteN/quillet.so" once the session exists
local id = nil
local cookie = nil  -- the session's key cookie, "name=value"

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "../counted.lua")
counted("misses", "session misses")  -- answers that did not come from the connection's session

function request()
  if id then
    return wrk.format("POST", site, {
      ["Content-Type"] = "application/x-www-form-urlencoded",
      ["Cookie"] = cookie,
    }, "_VIRN_SESSIONID=" .. id)
  end
  return wrk.format("GET", location or "/quillet.so", {})
end

function response(status, headers, body)
  if id then
    if not body:find('name="_VIRN_SESSIONID" value="' .. id .. '"', 1, true) then
      misses = misses + 1
    end
    return
  end
  if status == 302 then
    location = headers["Location"]
    return
  end
  local found = body:match('name="_VIRN_SESSIONID" value="([^"]*)"')
  -- The key cookie is named after the session's number (a "-" escaped for the pattern).
  local number = found and found:match("^(-?%d+):")
  local c = number and (headers["Set-Cookie"] or ""):match("_VIRN_SESSIONKEY_" .. number:gsub("%-", "%%-") .. "=%x+")
  if location and c then
    site, id, cookie = location, found, c
  end
  location = nil
end
