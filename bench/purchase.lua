-- wrk script of bench/purchase_path.sh: one thread per connection, each thread a reader of
-- its own (token line `idx` of TOKENS) buying its own chapters FIRST + (idx - 1) * PER + k.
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
  next_id = tonumber(os.getenv("FIRST")) + (idx - 1) * tonumber(os.getenv("PER"))
  headers = {["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. token}
end

function request()
  local body = '{"id":' .. next_id .. '}'
  next_id = next_id + 1
  return wrk.format("POST", "/chapter/app/purchase", headers, body)
end
