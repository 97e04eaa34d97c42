// Tasks: back-office upkeep with no field rules, the list newest first with the fields that
// have no column always empty, and the reader app's list of enabled tasks.
#include <gtest/gtest.h>

#include <string>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

using nlohmann::json;

// Every test starts with an empty `tasks` table, so totals and list positions can be compared
// exactly. Tasks are created through the route with the administrator's token, and the database is
// queried directly only to learn an id.
class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override { Exec("DELETE FROM tasks"); }
  test_support::HttpResponse Add(const json& body) const {
    return Client().Post("/task", body, Bearer(admin_));
  }
  // Builds a full request body. The description is derived from the title, so "Old" gets "Old
  // text", which lets a test see whether an edit cleared it.
  static json Task(const std::string& title, int type, int points, int status) {
    return {{"taskType", type},
            {"title", title},
            {"description", title + " text"},
            {"rewardPoints", points},
            {"status", status}};
  }
  // Finds the id by title among rows not marked deleted, so a test must give its live tasks
  // distinct titles. When nothing is found it records a failure and returns 0 instead of reading
  // from an empty result.
  std::int64_t IdOf(const std::string& title) const {
    auto rows = State().database->Execute(
        "SELECT id FROM tasks WHERE title = ? AND deleted_at IS NULL", {title});
    EXPECT_TRUE(rows.has_value() && !rows->rows.empty()) << title;
    return rows && !rows->rows.empty() ? rows->rows[0].Int("id") : 0;
  }
  std::string admin_ = AdminToken();
};

TEST_F(TaskTest, EmptyBodyCreatesAZeroTaskListedOnlyInTheBackOffice) {
  auto res = Add(json::object());
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["success"], true);

  auto list = Client().Get("/task", Bearer(admin_));
  // The ASSERT guards the access to element 0 below.
  ASSERT_EQ(list.json["data"]["total"], 1) << list.body;
  const auto& t = list.json["data"]["list"][0];
  EXPECT_EQ(t["taskType"], 0);
  EXPECT_EQ(t["title"], "");
  EXPECT_EQ(t["rewardPoints"], 0);
  EXPECT_EQ(t["status"], 0);
  // A task with status 0 is left out of the app's list, and an empty list is answered as null, not
  // as an empty array.
  EXPECT_TRUE(Client().Get("/task/appList").json["data"]["list"].is_null());
}

TEST_F(TaskTest, BackOfficeListFiltersNewestFirstWithEmptyLimits) {
  // The order of these three calls decides the expected positions below: the last one added comes
  // first.
  ASSERT_EQ(Add(Task("Watch an ad", 2, 10, 1)).json["code"], 0);
  ASSERT_EQ(Add(Task("Read daily", 1, 5, 2)).json["code"], 0);
  ASSERT_EQ(Add(Task("Publish a book", 3, 50, 1)).json["code"], 0);

  // Status 0 in the query means no filter: all three tasks come back although none of them has
  // status 0.
  auto all = Client().Get("/task?status=0", Bearer(admin_));
  ASSERT_EQ(all.json["data"]["total"], 3) << all.body;
  const auto& list = all.json["data"]["list"];
  EXPECT_EQ(list[0]["title"], "Publish a book");
  EXPECT_EQ(list[2]["title"], "Watch an ad");
  for (const auto& t : list) {
    EXPECT_EQ(t["limit"], 0);
    EXPECT_EQ(t["limitType"], 0);
    EXPECT_TRUE(t["startTime"].is_null());
    EXPECT_TRUE(t["endTime"].is_null());
    EXPECT_TRUE(t["deletedAt"].is_null());
    EXPECT_TRUE(t["createdAt"].is_string());
  }

  // The title filter matches any part of the title: "Read daily" is found through the "ad" in
  // "Read", while "Publish a book" has no such part.
  auto ad = Client().Get("/task?title=ad", Bearer(admin_));
  ASSERT_EQ(ad.json["data"]["total"], 2) << ad.body;
  EXPECT_EQ(ad.json["data"]["list"][0]["title"], "Read daily");
  EXPECT_EQ(ad.json["data"]["list"][1]["title"], "Watch an ad");

  auto disabled = Client().Get("/task?status=2", Bearer(admin_));
  EXPECT_EQ(disabled.json["data"]["total"], 1);

  // Three tasks in pages of two leave one on the second page, the oldest. The total still counts
  // every match, not just the page.
  auto paged = Client().Get("/task?page=2&size=2", Bearer(admin_));
  EXPECT_EQ(paged.json["data"]["total"], 3);
  ASSERT_EQ(paged.json["data"]["list"].size(), 1u);
  EXPECT_EQ(paged.json["data"]["list"][0]["title"], "Watch an ad");

  auto none = Client().Get("/task?title=nothing", Bearer(admin_));
  EXPECT_EQ(none.json["data"]["total"], 0);
  EXPECT_TRUE(none.json["data"]["list"].is_null());
}

TEST_F(TaskTest, AppListShowsEnabledTasksOfEveryTypeToGuests) {
  ASSERT_EQ(Add(Task("Ad", 2, 10, 1)).json["code"], 0);
  ASSERT_EQ(Add(Task("Off", 2, 99, 2)).json["code"], 0);
  ASSERT_EQ(Add(Task("Unpaid type", 7, 3, 1)).json["code"], 0);
  // "Off" is dropped for its status 2, while type 7 stays, so the list filters by status and not
  // by type. The comparison covers the whole array, so the order and the absence of further fields
  // are checked too.
  auto res = Client().Get("/task/appList");
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["list"],
            json::parse(R"([{"taskType":7,"rewardPoints":3},{"taskType":2,"rewardPoints":10}])"));
}

TEST_F(TaskTest, EditOverwritesAndUnknownOrDeletedIdsAreNotFound) {
  ASSERT_EQ(Add(Task("Old", 1, 1, 1)).json["code"], 0);
  // The id is taken before the edit, since the title it is looked up by changes with it.
  const auto id = IdOf("Old");
  auto edit = Client().Put("/task", {{"id", id}, {"title", "New"}}, Bearer(admin_));
  ASSERT_EQ(edit.json["code"], 0) << edit.body;
  auto list = Client().Get("/task", Bearer(admin_));
  const auto& t = list.json["data"]["list"][0];
  EXPECT_EQ(t["title"], "New");
  EXPECT_EQ(t["description"], "");  // absent fields write empty text and 0
  EXPECT_EQ(t["rewardPoints"], 0);
  EXPECT_EQ(t["status"], 0);

  ASSERT_EQ(Client().Json("DELETE", "/task", {{"id", id}}, Bearer(admin_)).json["code"], 0);
  // A deleted id and one that was never created must be answered alike, for the edit as well as
  // for the delete.
  for (std::int64_t target : {id, std::int64_t{555555}}) {
    auto put = Client().Put("/task", {{"id", target}, {"title", "X"}}, Bearer(admin_));
    EXPECT_EQ(put.json["code"], 1003) << put.body;
    EXPECT_EQ(put.json["message"], "Task not found");
    auto del = Client().Json("DELETE", "/task", {{"id", target}}, Bearer(admin_));
    EXPECT_EQ(del.json["code"], 1003) << del.body;
  }
  // The refused edits must not have brought the deleted task back or created a new one.
  EXPECT_EQ(Client().Get("/task", Bearer(admin_)).json["data"]["total"], 0);
}

TEST_F(TaskTest, OnlyAdministratorsKeepTasks) {
  const auto reader = ReaderToken("task-reader@example.com");
  EXPECT_EQ(Client().Post("/task", Task("R", 1, 1, 1), Bearer(reader)).json["code"], 7);
  EXPECT_EQ(Client().Get("/task", Bearer(reader)).json["code"], 7);
  // The same token that is refused for upkeep still reads the app's list.
  EXPECT_EQ(Client().Get("/task/appList", Bearer(reader)).json["code"], 0);
}

}  // namespace
}  // namespace api_test
