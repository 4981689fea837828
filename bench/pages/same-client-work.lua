-- nginx's run with the client work of existing-session.lua: every request is built by the script
-- with the session's key cookie, and every answer is handed to the script and searched for the
-- session's identifier, as the host's run does. wrk spends this work on the cores that serve the
-- pages, so the two runs compare like with like. The identifier and key come from the environment
-- (PAGE_SESSION_ID, PAGE_SESSION_KEY): the static page is a page of that session.
local id = os.getenv("PAGE_SESSION_ID")
local field = 'name="_VIRN_SESSIONID" value="' .. id .. '"'
local cookie = "_VIRN_SESSIONKEY=" .. os.getenv("PAGE_SESSION_KEY")
local get = nil  -- the request, made on the first call: wrk knows the address's path only then

dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "../counted.lua")
counted("misses", "session misses")

function request()
  if get == nil then
    get = wrk.format("GET", nil, { ["Cookie"] = cookie })
  end
  return get
end

function response(status, headers, body)
  if not body:find(field, 1, true) then
    misses = misses + 1
  end
end
