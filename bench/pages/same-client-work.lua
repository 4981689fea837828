-- nginx's run with the client work of the host's run (bench/in-session.lua): every request is made
-- by the script, with the session's key cookie. The cookie ("name=value") comes from the
-- environment (PAGE_SESSION_COOKIE): the static page is a page of that session.
local cookie = os.getenv("PAGE_SESSION_COOKIE")
local get = nil  -- the request, made on the first call: wrk knows the address's path only then

function request()
  if get == nil then
    get = wrk.format("GET", nil, { ["Cookie"] = cookie })
  end
  return get
end
