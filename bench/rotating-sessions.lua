-- Posts to many sessions from few connections: thread N of $BENCH_THREADS (wrk's -t) takes the
-- sessions N, N+T, N+2T, ... of the file $BENCH_SESSIONS (a line "identifier key" each) and posts
-- to them in turn, with each one's identifier and key cookie. Like in-session.lua it takes no
-- answers; the caller checks them on the server's side.
local sessions = {}
for line in io.lines(os.getenv("BENCH_SESSIONS")) do
  local id, key = line:match("^(%S+) (%S+)$")
  table.insert(sessions, { id = id, key = key })
end
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("first", threads)
end

local posts = nil  -- this thread's posts, made on the first call
local turn = 1

function request()
  if posts == nil then
    posts = {}
    for i = first, #sessions, tonumber(os.getenv("BENCH_THREADS")) do
      table.insert(posts, wrk.format("POST", nil, {
        ["Content-Type"] = "application/x-www-form-urlencoded",
        ["Cookie"] = "_VIRN_SESSIONKEY=" .. sessions[i].key,
      }, "_VIRN_SESSIONID=" .. sessions[i].id))
    end
  end
  local post = posts[turn]
  turn = turn % #posts + 1
  return post
end
