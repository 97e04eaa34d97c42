-- wrk script: back-office chapter writes as an administrator (TOKEN), each request the next line
-- of the file WRITES ("METHOD JSON-BODY": a POST of a new chapter or a PUT of an existing one),
-- each wrk thread from a place of its own. Answers other than HTTP 200 with "code":0 are
-- counted and printed at the end (envelope_errors).
local lines = {}
local threads = {}
local counter = 0

function setup(thread)
  counter = counter + 1
  thread:set("id", counter)
  table.insert(threads, thread)
end

function init(args)
  for line in io.lines(os.getenv("WRITES") or "writes.txt") do
    local method, body = line:match("^(%u+) (.*)$")
    if method then lines[#lines + 1] = { method = method, body = body } end
  end
  next_line = (id * 7919) % #lines + 1
  errors = 0
  headers = { ["Authorization"] = "Bearer " .. os.getenv("TOKEN"),
              ["Content-Type"] = "application/json" }
end

function request()
  local w = lines[next_line]
  next_line = next_line % #lines + 1
  return wrk.format(w.method, "/chapter", headers, w.body)
end

function response(status, headers, body)
  if status ~= 200 or not string.find(body, '"code":0', 1, true) then errors = errors + 1 end
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do total = total + (thread:get("errors") or 0) end
  io.write(string.format("envelope_errors %d\n", total))
end
