-- wrk script of bench/cluster_curve.sh: one thread per connection, each thread a reader of its
-- own (token line `idx` of TOKENS) buying the chapters of lines OFFSET + (idx - 1) * PER + k of
-- CHAPTERS (one chapter id per line). A list instead of consecutive ids: on Galera every node
-- hands out ids in steps of the cluster size.
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("idx", counter)
end

function init(args)
  local n = 0
  for line in io.lines(os.getenv("TOKENS")) do
    n = n + 1
    if n == idx then token = line end
  end
  local per = tonumber(os.getenv("PER"))
  local first = tonumber(os.getenv("OFFSET")) + (idx - 1) * per + 1
  chapters = {}
  n = 0
  for line in io.lines(os.getenv("CHAPTERS")) do
    n = n + 1
    if n >= first and n < first + per then chapters[#chapters + 1] = line end
  end
  next_one = 1
  headers = {["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. token}
end

function request()
  local id = chapters[next_one] or chapters[#chapters]
  next_one = next_one + 1
  return wrk.format("POST", "/chapter/app/purchase", headers, '{"id":' .. id .. '}')
end
