-- First visits without a cookie, like idle-sessions.lua, that also note each new session: a line
-- "identifier key" per answer is appended to the file $BENCH_SESSIONS_OUT. Each connection (run
-- with -t equal to -c) stops after $IDLE_PER_CONNECTION answers.
local left = tonumber(os.getenv("IDLE_PER_CONNECTION"))
local out = nil

function response(status, headers, body)
  if out == nil then out = io.open(os.getenv("BENCH_SESSIONS_OUT"), "a") end
  local id = body:match('name="_VIRN_SESSIONID" value="([^"]*)"')
  local key = (headers["Set-Cookie"] or ""):match("_VIRN_SESSIONKEY=(%x+)")
  if id and key then
    out:write(id, " ", key, "\n")
    out:flush()
  end
  left = left - 1
  if left <= 0 then
    out:close()
    wrk.thread:stop()
  end
end
