-- wrk script: title searches of the reader's book list (a guest, the first page of 20), each
-- request the next text of the file SEARCH_TEXTS (one per line, URL-encoded here), each wrk
-- thread from a place of its own. Answers other than HTTP 200 with "code":0 are counted and
-- printed at the end (envelope_errors).
local texts = {}
local threads = {}
local counter = 0

local function encode(s)
  return (s:gsub("[^%w%-%._~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

local function load()
  local file = assert(io.open(os.getenv("SEARCH_TEXTS") or "texts.txt"))
  for line in file:lines() do
    if #line > 0 then texts[#texts + 1] = encode(line) end
  end
  file:close()
end

function setup(thread)
  counter = counter + 1
  thread:set("id", counter)
  table.insert(threads, thread)
end

function init(args)
  load()
  next_text = (id * 7919) % #texts + 1
  errors = 0
end

function request()
  local text = texts[next_text]
  next_text = next_text % #texts + 1
  return wrk.format("GET", "/book/app/list?page=1&size=20&title=" .. text)
end

function response(status, headers, body)
  if status ~= 200 or not string.find(body, '"code":0', 1, true) then errors = errors + 1 end
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do total = total + (thread:get("errors") or 0) end
  io.write(string.format("envelope_errors %d\n", total))
end
