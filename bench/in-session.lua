-- One connection per thread (run with -t equal to -c): thread N posts, on every request, to the Nth
-- session of the file $BENCH_SESSIONS (a line "identifier cookie" per session) with its identifier
-- and key cookie. The script takes no answers; bench_in_session checks them on the server's side.
local sessions = {}
for line in io.lines(os.getenv("BENCH_SESSIONS")) do
  local id, cookie = line:match("^(%S+) (%S+)$")
  table.insert(sessions, { id = id, cookie = cookie })
end
local threads = 0

function setup(thread)
  threads = threads + 1
  local session = sessions[threads]
  if session == nil then
    error("more threads than the " .. #sessions .. " sessions of " .. os.getenv("BENCH_SESSIONS"))
  end
  thread:set("id", session.id)
  thread:set("cookie", session.cookie)
end

local post = nil  -- made on the first call, in the thread's state, where id and cookie are set

function request()
  if post == nil then
    post = wrk.format("POST", nil, {
      ["Content-Type"] = "application/x-www-form-urlencoded",
      ["Cookie"] = cookie,
    }, "_VIRN_SESSIONID=" .. id)
  end
  return post
end
