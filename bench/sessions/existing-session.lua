-- One connection per thread (run with -t equal to -c), so the thread's state is the connection's: the
-- first request creates a session, every later one posts to it with its identifier and key cookie.
local id = nil
local key = nil
local field = nil  -- the identifier's form field, as every page of the session shows it
local post = nil  -- the post, made once the session is known: wrk's time is taken from the server's cores

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "../counted.lua")
counted("misses", "session misses")  -- answers to a post that did not come from the connection's session

function request()
  if id == nil then
    return wrk.format("GET", nil, {})
  end
  if post == nil then
    post = wrk.format("POST", nil, {
      ["Content-Type"] = "application/x-www-form-urlencoded",
      ["Cookie"] = "_VIRN_SESSIONKEY=" .. key,
    }, "_VIRN_SESSIONID=" .. id)
  end
  return post
end

function response(status, headers, body)
  if id ~= nil then
    -- The page of the connection's session names that session in its form.
    if not body:find(field, 1, true) then
      misses = misses + 1
    end
    return
  end
  local found = body:match('name="_VIRN_SESSIONID" value="([^"]*)"')
  local cookie = headers["Set-Cookie"] or ""
  local k = cookie:match("_VIRN_SESSIONKEY=(%x+)")
  if found and k then
    id = found
    key = k
    field = 'name="_VIRN_SESSIONID" value="' .. id .. '"'
  end
end
