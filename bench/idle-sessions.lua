-- First visits without a cookie, so every answer makes a session; each connection (run with -t equal
-- to -c) stops after $IDLE_PER_CONNECTION answers, so the run makes exactly that many per connection.
local left = tonumber(os.getenv("IDLE_PER_CONNECTION"))

function response(status, headers, body)
  left = left - 1
  if left <= 0 then
    wrk.thread:stop()
  end
end
