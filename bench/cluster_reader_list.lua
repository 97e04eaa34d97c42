-- wrk script of bench/cluster_curve.sh: signed-in readers' chapter lists. Each thread is a
-- reader of its own (token line `idx` of TOKENS) and asks for the first page (20) of the
-- chapters of book BOOK, with its read records and purchases: the reads a reader makes right
-- after buying, which causal reads make wait for the cluster's earlier writes.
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
  path = "/chapter/app/list?bookId=" .. os.getenv("BOOK") .. "&page=1&size=20"
  headers = {["Authorization"] = "Bearer " .. token}
end

function request()
  return wrk.format("GET", path, headers)
end
