-- Shared by the wrk scripts that count something per answer: counted("misses", "session misses")
-- makes the global counter (each wrk thread has its own), keeps the threads and, when the run ends,
-- prints the label and the sum over the threads. A script loads it by its path from the script's own
-- folder: dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "../counted.lua").
function counted(global, label)
  _G[global] = 0
  local threads = {}
  function setup(thread)
    table.insert(threads, thread)
  end
  function done(summary, latency, requests)
    local total = 0
    for _, thread in ipairs(threads) do
      total = total + thread:get(global)
    end
    print(label .. ": " .. total)
  end
end
