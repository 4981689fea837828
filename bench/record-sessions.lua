-- First visits without a cookie, like idle-sessions.lua, that also note each new session: a line
-- "identifier cookie" per answer, the key cookie as it is sent back ("_VIRN_SESSIONKEY_<number>=<key>"),
-- is appended to the file $BENCH_SESSIONS_OUT. Each connection (run
-- with -t equal to -c) stops after $IDLE_PER_CONNECTION answers.
local left = tonumber(os.getenv("IDLE_PER_CONNECTION"))
local out = nil

function response(status, headers, body)
  if out == nil then out = io.open(os.getenv("BENCH_SESSIONS_OUT"), "a") end
  local id = body:match('name="_VIRN_SESSIONID" value="([^"]*)"')
  local cookie = (headers["Set-Cookie"] or ""):match("(_VIRN_SESSIONKEY_%-?%d+=%x+)")
  if id and cookie then
    out:write(id, " ", cookie, "\n")
    out:flush()
  end
  left = left - 1
  if left <= 0 then
    out:close()
    wrk.thread:stop()
  end
end
