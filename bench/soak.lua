-- wrk script of bench/soak.sh: one thread per connection, each thread a reader of its own (token
-- line `idx` of TOKENS) who browses the catalogue, reads its own account and writes (purchases,
-- daily sign-ins, shelf, follows, ratings, progress) in a fixed mix. With one connection per
-- thread a response always answers the thread's last request, so answers are tallied per route.
-- The seeded rows are consecutive ids: BOOKS books from FIRST_BOOK, CPB chapters per book from
-- FIRST_CHAPTER (book k's chapters first), AUTHORS authors from FIRST_AUTHOR, RULES sign-in
-- rules from FIRST_RULE with one reward detail each from FIRST_DETAIL, CATEGORIES categories
-- from FIRST_CATEGORY.
local counter = 0
local threads = {}

function setup(thread)
  counter = counter + 1
  thread:set("idx", counter)
  table.insert(threads, thread)
end

local function env(name)
  return tonumber(os.getenv(name))
end

-- route name, weight (out of the sum), builder
local mix = {
  {"category", 8}, {"book_list", 14}, {"book_detail", 14}, {"chapter_list", 14},
  {"user_info", 10}, {"purchase", 8}, {"sign_in", 4}, {"shelf_add", 5}, {"shelf_remove", 4},
  {"follow", 5}, {"unfollow", 4}, {"rate", 5}, {"progress", 5},
}

function init(args)
  local n = 0
  for line in io.lines(os.getenv("TOKENS")) do
    n = n + 1
    if n == idx then token = line end
  end
  first_book, books = env("FIRST_BOOK"), env("BOOKS")
  first_chapter, cpb = env("FIRST_CHAPTER"), env("CPB")
  first_author, authors = env("FIRST_AUTHOR"), env("AUTHORS")
  first_rule, first_detail, rules = env("FIRST_RULE"), env("FIRST_DETAIL"), env("RULES")
  first_category, categories = env("FIRST_CATEGORY"), env("CATEGORIES")
  math.randomseed(os.time() * 1000 + idx)
  auth = {["Authorization"] = "Bearer " .. token}
  post = {["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. token}
  total_weight = 0
  for _, m in ipairs(mix) do total_weight = total_weight + m[2] end
  last = "category"
end

local function book() return first_book + math.random(0, books - 1) end

local function chapter_of(b, k) return first_chapter + (b - first_book) * cpb + k end

local builders = {
  category = function()
    return wrk.format("GET", "/category?page=1&size=20")
  end,
  book_list = function()
    local q = "/book/app/list?page=" .. math.random(1, 5) .. "&size=20"
    if math.random() < 0.5 then q = q .. "&categoryId=" .. (first_category + math.random(0, categories - 1)) end
    if math.random() < 0.3 then q = q .. "&sort=rating%20desc" end
    -- half the readers browse signed in
    return wrk.format("GET", q, math.random() < 0.5 and auth or nil)
  end,
  book_detail = function()
    return wrk.format("GET", "/book/app/detail?id=" .. book(), math.random() < 0.5 and auth or nil)
  end,
  chapter_list = function()
    return wrk.format("GET", "/chapter/app/list?bookId=" .. book() .. "&page=1&size=20", auth)
  end,
  user_info = function()
    return wrk.format("GET", "/user/info", auth)
  end,
  purchase = function()
    local b = book()
    return wrk.format("POST", "/chapter/app/purchase", post,
                      '{"id":' .. chapter_of(b, math.random(0, cpb - 1)) .. '}')
  end,
  sign_in = function()
    local r = math.random(0, rules - 1)
    return wrk.format("POST", "/activity/sign", post,
                      '{"ruleId":' .. (first_rule + r) .. ',"rewardDetailId":' .. (first_detail + r) .. '}')
  end,
  shelf_add = function()
    return wrk.format("POST", "/book/shelf/add", post, '{"bookId":' .. book() .. '}')
  end,
  shelf_remove = function()
    return wrk.format("POST", "/book/shelf/remove", post, '{"bookIds":[' .. book() .. ']}')
  end,
  follow = function()
    return wrk.format("POST", "/author/follow", post,
                      '{"authorId":' .. (first_author + math.random(0, authors - 1)) .. '}')
  end,
  unfollow = function()
    return wrk.format("POST", "/author/unfollow", post,
                      '{"authorId":' .. (first_author + math.random(0, authors - 1)) .. '}')
  end,
  rate = function()
    return wrk.format("POST", "/book/app/rate", post,
                      '{"bookId":' .. book() .. ',"rating":' .. math.random(1, 10) .. '}')
  end,
  progress = function()
    local b = book()
    local k = math.random(0, cpb - 1)
    return wrk.format("POST", "/chapter/app/progress", post,
                      '{"bookId":' .. b .. ',"chapters":[{"chapterId":' .. chapter_of(b, k) ..
                      ',"progress":' .. math.random(0, 100) .. '}]}')
  end,
}

function request()
  local pick = math.random(1, total_weight)
  for _, m in ipairs(mix) do
    pick = pick - m[2]
    if pick <= 0 then
      last = m[1]
      break
    end
  end
  return builders[last]()
end

-- Tallies are flat globals, so that done() can read them with thread:get (which copies plain
-- values): <route>_n, <route>_5xx, <route>_other (another status), <route>_ok (code 0) and
-- <route>_code_<c>; `seen` lists the code keys this thread has met, space-separated.
function response(status, headers, body)
  local prefix = last .. "_"
  local function bump(key)
    local name = prefix .. key
    local v = _G[name]
    if v == nil then
      seen = (seen or "") .. " " .. name
      v = 0
    end
    _G[name] = v + 1
  end
  bump("n")
  if status >= 500 then
    bump("5xx")
  elseif status ~= 200 then
    bump("other")
  end
  local code = body and body:match('"code":(%-?%d+)')
  if code == "0" then
    bump("ok")
  elseif code then
    bump("code_" .. code:gsub("%-", "m"))
  end
end

function done(summary, latency, requests)
  local total = {}
  for _, t in ipairs(threads) do
    for name in string.gmatch(t:get("seen") or "", "%S+") do
      total[name] = (total[name] or 0) + (t:get(name) or 0)
    end
  end
  local all5xx, all = 0, 0
  for _, m in ipairs(mix) do
    local route = m[1]
    local n = total[route .. "_n"] or 0
    if n > 0 then
      local codes = {}
      for name, k in pairs(total) do
        local c = name:match("^" .. route .. "_code_(.+)$")
        if c then table.insert(codes, "code " .. c:gsub("m", "-") .. ": " .. k) end
      end
      table.sort(codes)
      local five = total[route .. "_5xx"] or 0
      io.write(string.format("route %-13s %9d answers, 5xx %d, other non-200 %d, code 0 %d%s\n",
                             route, n, five, total[route .. "_other"] or 0,
                             total[route .. "_ok"] or 0,
                             #codes > 0 and (", " .. table.concat(codes, ", ")) or ""))
      all5xx, all = all5xx + five, all + n
    end
  end
  io.write(string.format("answers %d, 5xx %d\n", all, all5xx))
  io.write(string.format("socket errors: connect %d, read %d, write %d, timeout %d\n",
                         summary.errors.connect, summary.errors.read, summary.errors.write,
                         summary.errors.timeout))
  io.write(string.format("latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000,
                         latency.max / 1000))
end
