// The message catalogue and the language of a request.
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/context.h"
#include "utility/i18n/i18n.h"

namespace {

// One request and the language it must resolve to. An absent header (null) is kept apart from an
// empty one, and lang is a JSON value so that a case can pass a number.
struct LanguageCase {
  const char* accept_language;  // null: header absent
  std::optional<nlohmann::json> lang;
  const char* x_language;  // null: header absent
  const char* expected;
};

fw::RequestState MakeRequest(const LanguageCase& c) {
  fw::RequestState state;
  if (c.accept_language != nullptr) state.request.headers.Add("Accept-Language", c.accept_language);
  if (c.x_language != nullptr) state.request.headers.Add("X-Language", c.x_language);
  if (c.lang) state.request.params["lang"] = *c.lang;
  return state;
}

// A source that gives no supported tag hands over to the next one, and en-US is the end of the
// chain: with no Accept-Language, lang "zh" and X-Language "zh-CN", the parameter is refused and
// the last header decides.
TEST(I18nLanguage, ResolvesFromHeaderThenParameterThenXLanguage) {
  // Where a refused tag would end in en-US anyway, a case adds X-Language zh-CN to tell the two
  // apart: "en-us" taken as English would give en-US, while refused it gives zh-CN. The weights
  // after ";q=" are cut off and not compared.
  const std::vector<LanguageCase> cases = {
      {"zh-CN,zh;q=0.9,en;q=0.8", std::nullopt, nullptr, "zh-CN"},
      {"zh", std::nullopt, nullptr, "en-US"},
      {"en-us", std::nullopt, "zh-CN", "zh-CN"},  // lower case is not a supported tag
      {"zh-CN;q=0.9", std::nullopt, nullptr, "zh-CN"},
      {"en-US ;q=1", std::nullopt, "zh-CN", "zh-CN"},  // the space stays after the cut
      {"  zh-CN  , en-US", std::nullopt, nullptr, "zh-CN"},
      {"fr-FR,zh-CN", std::nullopt, nullptr, "en-US"},  // only the first tag counts
      {"", "zh-CN", nullptr, "zh-CN"},
      {"fr-FR", "zh-CN", nullptr, "zh-CN"},
      {nullptr, "en-US", "zh-CN", "en-US"},
      {"en-US", "zh-CN", "zh-CN", "en-US"},
      {"zh-CN", "en-US", "en-US", "zh-CN"},
      {nullptr, "zh", "zh-CN", "zh-CN"},
      {nullptr, nlohmann::json(1), "zh-CN", "zh-CN"},  // a parameter that is not text
      {nullptr, std::nullopt, "zh-CN", "zh-CN"},
      {nullptr, std::nullopt, "zh-cn", "en-US"},
      {nullptr, std::nullopt, nullptr, "en-US"},
  };
  for (const LanguageCase& c : cases) {
    // The context is given the address of this state, so the state is a local that outlives it.
    fw::RequestState state = MakeRequest(c);
    const fw::Ctx ctx(nullptr, &state);
    EXPECT_EQ(i18n::GetLanguage(ctx), c.expected)
        << "Accept-Language=" << (c.accept_language ? c.accept_language : "<none>")
        << " lang=" << (c.lang ? c.lang->dump() : "<none>")
        << " X-Language=" << (c.x_language ? c.x_language : "<none>");
  }
}

// A context without a request has no header or parameter to read, so both the language and the
// text fall to English.
TEST(I18nLanguage, OutsideARequestIsEnglish) {
  EXPECT_EQ(i18n::GetLanguage(fw::Ctx()), "en-US");
  EXPECT_EQ(i18n::T(fw::Ctx(), "success"), "Operation successful");
}

TEST(I18nCatalogue, HoldsTheSameKeysInBothLanguages) {
  const auto& catalogue = i18n::I18n::GetInstance();
  // A key added to or taken from the catalogue changes these two numbers as well. An unknown
  // language counts 0 instead of falling back to English, and the tag is matched with its case.
  EXPECT_EQ(catalogue.KeyCount("zh-CN"), 196u);
  EXPECT_EQ(catalogue.KeyCount("en-US"), 196u);
  EXPECT_EQ(catalogue.KeyCount("fr-FR"), 0u);
  EXPECT_EQ(catalogue.KeyCount("zh-cn"), 0u);
}

TEST(I18nCatalogue, SpotTexts) {
  struct Case {
    const char* key;
    const char* zh;
    const char* en;
  };
  // Texts are compared exactly, punctuation included. Two keys may share one text, as
  // book_id_required and chapter_book_id_required do. Each entry names Case because the loop has
  // to deduce one element type from the braced list.
  for (const Case& c : {
           Case{"hello", "你好，世界", "Hello World!"},
           Case{"success", "操作成功", "Operation successful"},
           Case{"permission_denied", "没有权限执行该操作",
                "No permission to perform this operation"},
           Case{"token_expired", "token已过期", "Token has expired"},
           Case{"book_id_required", "书籍ID不能为空", "Book ID cannot be empty"},
           Case{"chapter_book_id_required", "书籍ID不能为空", "Book ID cannot be empty"},
           Case{"user_follow_author_update_failed", "关注作者更新失败", "Author update failed"},
           Case{"image_format_invalid", "仅支持 jpg、png、gif、webp 格式的图片",
                "Only jpg, png, gif, webp formats are supported"},
           Case{"task_type_not_found", "任务类型不存在", "Task type not found"},
           Case{"sign_error", "验证码错误或已失效",
                "The verification code is incorrect or has expired"},
           Case{"category_in_use", "该分类下还有书籍，不能删除",
                "The category still has books and cannot be deleted"},
       }) {
    EXPECT_EQ(i18n::I18n::GetInstance().Translate("zh-CN", c.key), c.zh) << c.key;
    EXPECT_EQ(i18n::I18n::GetInstance().Translate("en-US", c.key), c.en) << c.key;
  }
}

// The lookup goes from the asked language to English to the key itself, so a caller gets a
// readable key for a missing text, not an empty answer or an error. The empty key comes back empty
// by the same rule.
TEST(I18nTranslate, FallsBackToEnglishThenToTheKey) {
  const auto& catalogue = i18n::I18n::GetInstance();
  EXPECT_EQ(catalogue.Translate("fr-FR", "success"), "Operation successful");
  for (const char* language : {"zh-CN", "en-US", "fr-FR"}) {
    EXPECT_EQ(catalogue.Translate(language, "no_text_for_this_key"), "no_text_for_this_key")
        << language;
    EXPECT_EQ(catalogue.Translate(language, ""), "") << language;
  }

  fw::RequestState zh;
  zh.request.headers.Add("Accept-Language", "zh-CN");
  fw::RequestState en;
  en.request.headers.Add("Accept-Language", "en-US");
  // T resolves the language itself; the context value set by the middleware is not consulted.
  en.language = "zh-CN";
  EXPECT_EQ(i18n::T(fw::Ctx(nullptr, &zh), "permission_denied"), "没有权限执行该操作");
  EXPECT_EQ(i18n::T(fw::Ctx(nullptr, &en), "permission_denied"),
            "No permission to perform this operation");
  // The fallback to the key also holds when the call goes through T with a request's language.
  EXPECT_EQ(i18n::T(fw::Ctx(nullptr, &zh), "no_text_for_this_key"), "no_text_for_this_key");
}

TEST(I18nCatalogue, OneInstanceAcrossThreads) {
  // The vector has its full size before a thread starts, so the references to its slots stay
  // valid. Each thread writes only its own slot, which needs no lock.
  std::vector<const i18n::I18n*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&slot] {
      slot = &i18n::I18n::GetInstance();
      EXPECT_EQ(slot->Translate("zh-CN", "not_found"), "资源不存在");
    });
  }
  // The slots are read only after the join, which makes the threads' writes visible here; equal
  // addresses then show that they all used one object.
  for (auto& t : threads) t.join();
  for (const auto* instance : seen) EXPECT_EQ(instance, &i18n::I18n::GetInstance());
}

}  // namespace
