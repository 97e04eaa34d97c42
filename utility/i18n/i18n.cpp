// The message catalogue and the language of a request.
//
// The texts are compiled in: one row per key with its zh-CN and its en-US text, so both
// languages always hold the same keys. Every key a failure of the system names has its row
// (tests/core/message_texts_test.cpp reads the sources to hold this). The catalogue is built
// once, on the first GetInstance(), and only read afterwards, without a lock.
#include "utility/i18n/i18n.h"
#include "framework/core/text.h"

#include <algorithm>
#include <string>

namespace i18n {
namespace {

// Turns a message key into text in the language a request asks for. The constructor spreads the
// rows of kCatalogue over two lookup tables in catalogue_, one per language, and GetInstance hands
// out the one shared object. For a request, T first lets GetLanguage choose a tag from the headers
// and parameters, then Translate looks the key up under that tag, falling back to en-US and at
// last to the key itself. Neither step reports an error: a bad tag or an unknown key still yields
// a string. The free functions at the end pass their calls to the shared object.
struct Entry {
  // Matched by its exact characters, letter case included. It is also what Translate answers when
  // no table holds the key, so a misspelt key shows up as the answer itself.
  const char* key;
  // The rows of kCatalogue fill these members by position, and all three have the same type. A row
  // with its two texts swapped would still compile and would put each text into the other
  // language's table.
  const char* zh_cn;
  const char* en_us;
};

// clang-format off
constexpr Entry kCatalogue[] = {
    {"hello", "你好，世界", "Hello World!"},
    {"success", "操作成功", "Operation successful"},
    {"server_error", "服务器内部错误", "Internal server error"},
    {"invalid_operation", "非法的操作请求", "Invalid operation request"},
    {"params_error", "请求参数错误", "Request parameter error"},
    {"not_login", "用户未登录", "User not logged in"},
    {"account_disabled", "账户已被禁用", "Account has been disabled"},
    {"permission_denied", "没有权限执行该操作", "No permission to perform this operation"},
    {"token_expired", "token已过期", "Token has expired"},
    {"not_found", "资源不存在", "Resource not found"},
    {"forbidden", "禁止访问", "Access forbidden"},
    {"unauthorized", "未授权访问", "Unauthorized access"},
    {"unknown_error", "未知错误", "Unknown error"},
    {"outcome_unknown", "操作结果未知，请查询后再试", "The outcome is not known; check before trying again"},
    {"user_id_invalid", "用户ID无效，请重新登录", "Invalid user ID, please re-login"},
    {"auth_failed", "账户名或密码不正确", "Incorrect username or password"},
    {"password_incorrect", "密码不正确", "Incorrect password"},
    {"email_exists", "该邮箱已被注册", "This email has already been registered"},
    {"password_mismatch", "两次密码输入不一致", "Passwords do not match"},
    {"database_query_failed", "数据库查询失败", "Database query failed"},
    {"data_conversion_failed", "数据转换失败", "Data conversion failed"},
    {"token_generation_failed", "Token 生成失败", "Token generation failed"},
    {"password_encryption_failed", "密码加密失败", "Password encryption failed"},
    {"registration_failed", "注册失败", "Registration failed"},
    {"user_not_found", "用户不存在或已被禁用", "User does not exist or has been disabled"},
    {"email_not_found", "未找到该邮箱注册账户", "No registered account found for this email"},
    {"user_id_required", "用户ID不能为空", "User ID cannot be empty"},
    {"user_query_failed", "用户查询失败", "User query failed"},
    {"purchase_query_failed", "购买记录查询失败", "Purchase record query failed"},
    {"score_deduction_failed", "积分扣除失败", "Score deduction failed"},
    {"purchase_record_failed", "购买记录创建失败", "Purchase record creation failed"},
    {"admin_not_found", "管理员不存在", "Administrator not found"},
    {"admin_query_failed", "查询管理员信息失败", "Failed to query administrator information"},
    {"invalid_token_format", "无效的token格式", "Invalid token format"},
    {"password_update_failed", "密码更新失败", "Password update failed"},
    {"token_parse_failed", "Token解析失败", "Token parsing failed"},
    {"invalid_token", "无效的Token", "Invalid token"},
    {"book_query_failed", "小说查询失败", "Book query failed"},
    {"book_exists", "小说已存在", "Book already exists"},
    {"book_create_failed", "小说创建失败", "Book creation failed"},
    {"book_not_found", "小说不存在", "Book not found"},
    {"book_update_failed", "小说更新失败", "Book update failed"},
    {"book_delete_failed", "小说删除失败", "Book deletion failed"},
    {"chapter_not_found", "章节不存在", "Chapter not found"},
    {"insufficient_points", "积分不足", "Insufficient points"},
    {"chapter_locked", "章节已锁定，需要积分解锁", "Chapter is locked, requires points to unlock"},
    {"book_id_required", "书籍ID不能为空", "Book ID cannot be empty"},
    {"category_query_failed", "分类查询失败", "Category query failed"},
    {"category_exists", "分类已存在", "Category already exists"},
    {"category_create_failed", "分类创建失败", "Category creation failed"},
    {"category_not_found", "分类不存在", "Category not found"},
    {"category_update_failed", "分类更新失败", "Category update failed"},
    {"category_delete_failed", "分类删除失败", "Category deletion failed"},
    {"category_type_invalid", "分类类型无效，只能为1（男频）或2（女频）", "Invalid category type, must be 1 (male) or 2 (female)"},
    {"tag_query_failed", "标签查询失败", "Tag query failed"},
    {"tag_exists", "标签已存在", "Tag already exists"},
    {"tag_create_failed", "标签创建失败", "Tag creation failed"},
    {"tag_not_found", "标签不存在", "Tag not found"},
    {"tag_update_failed", "标签更新失败", "Tag update failed"},
    {"tag_delete_failed", "标签删除失败", "Tag deletion failed"},
    {"chapter_query_failed", "章节查询失败", "Chapter query failed"},
    {"chapter_create_failed", "章节创建失败", "Chapter creation failed"},
    {"chapter_update_failed", "章节更新失败", "Chapter update failed"},
    {"chapter_delete_failed", "章节删除失败", "Chapter deletion failed"},
    {"chapter_book_id_required", "书籍ID不能为空", "Book ID cannot be empty"},
    {"chapter_id_required", "章节ID不能为空", "Chapter ID cannot be empty"},
    {"point_log_failed", "积分日志记录失败", "Point log creation failed"},
    {"purchase_id_failed", "获取购买记录ID失败", "Failed to get purchase record ID"},
    {"progress_invalid", "阅读进度无效，必须在0-100之间", "Reading progress is invalid, must be between 0 and 100"},
    {"read_record_update_failed", "阅读记录更新失败", "Read record update failed"},
    {"feedback_create_failed", "反馈提交失败", "Feedback creation failed"},
    {"read_record_create_failed", "阅读记录创建失败", "Read record creation failed"},
    {"read_record_query_failed", "阅读记录查询失败", "Read record query failed"},
    {"read_record_not_found", "阅读记录不存在", "Read record not found"},
    {"read_record_delete_failed", "阅读记录删除失败", "Read record deletion failed"},
    {"user_follow_author_query_failed", "关注作者查询失败", "User follow author query failed"},
    {"user_follow_author_exists", "已关注该作者", "Already followed this author"},
    {"user_follow_author_create_failed", "关注作者失败", "User follow author creation failed"},
    {"user_follow_author_not_found", "关注记录不存在", "Follow record not found"},
    {"user_follow_author_delete_failed", "取消关注失败", "Unfollow failed"},
    {"user_follow_author_update_failed", "关注作者更新失败", "Author update failed"},
    {"author_query_failed", "作者查询失败", "Author query failed"},
    {"author_user_exists", "该用户已绑定作者", "User already has an author profile"},
    {"author_create_failed", "作者创建失败", "Author creation failed"},
    {"author_not_found", "作者不存在", "Author not found"},
    {"author_update_failed", "作者更新失败", "Author update failed"},
    {"author_delete_failed", "作者删除失败", "Author deletion failed"},
    {"author_info_failed", "获取作者信息失败", "Failed to get author info"},
    {"not_author", "当前用户不是作者", "Current user is not an author"},
    {"author_id_required", "作者ID不能为空", "Author ID cannot be empty"},
    {"author_review_failed", "作者审核失败", "Author review failed"},
    {"author_review_status_invalid", "审核状态无效", "Invalid review status"},
    {"author_review_remark_too_long", "审核备注过长", "Review remark is too long"},
    {"bookshelve_query_failed", "书架查询失败", "Bookshelf query failed"},
    {"bookshelve_exists", "该书已在书架中", "Book already in bookshelf"},
    {"bookshelve_create_failed", "加入书架失败", "Failed to add to bookshelf"},
    {"bookshelve_bookids_empty", "请选择要移除的书籍", "Please select books to remove"},
    {"bookshelve_delete_failed", "移除书架失败", "Failed to remove from bookshelf"},
    {"rating_invalid", "评分无效，必须在1-10分之间", "Rating is invalid, must be between 1-10"},
    {"rating_query_failed", "评分查询失败", "Rating query failed"},
    {"rating_update_failed", "评分更新失败", "Rating update failed"},
    {"rating_create_failed", "评分创建失败", "Rating creation failed"},
    {"rating_calculation_failed", "评分计算失败", "Rating calculation failed"},
    {"book_rating_update_failed", "书籍评分更新失败", "Book rating update failed"},
    {"type_invalid", "类型参数无效，必须为1-3", "Type parameter is invalid, must be 1-3"},
    {"bookshelf_query_failed", "书架查询失败", "Bookshelf query failed"},
    {"history_query_failed", "历史记录查询失败", "History query failed"},
    {"history_create_failed", "历史记录创建失败", "History creation failed"},
    {"history_delete_failed", "历史记录删除失败", "History deletion failed"},
    {"history_bookids_empty", "请选择要删除的历史记录", "Please select history records to delete"},
    {"history_update_failed", "历史记录更新失败", "History update failed"},
    {"bookshelf_update_failed", "书架更新失败", "Bookshelf update failed"},
    {"chapter_count_failed", "章节统计失败", "Chapter count failed"},
    {"read_chapter_count_failed", "已读章节统计失败", "Read chapter count failed"},
    {"image_file_required", "图片文件不能为空", "Image file is required"},
    {"image_type_invalid", "只允许上传图片文件", "Only image files are allowed"},
    {"image_format_invalid", "仅支持 jpg、png、gif、webp 格式的图片", "Only jpg, png, gif, webp formats are supported"},
    {"image_size_exceeded", "图片大小不能超过1MB", "Image size cannot exceed 1MB"},
    {"image_read_failed", "无法读取图片内容", "Failed to read image file"},
    {"image_upload_failed", "图片上传失败", "Image upload failed"},
    {"book_recommendation_query_failed", "推荐查询失败", "Recommendation query failed"},
    {"book_recommendation_exists", "该类型下该书籍已存在推荐", "The book already exists in this recommendation type"},
    {"book_recommendation_create_failed", "推荐创建失败", "Recommendation creation failed"},
    {"book_recommendation_not_found", "推荐不存在", "Recommendation not found"},
    {"book_recommendation_update_failed", "推荐更新失败", "Recommendation update failed"},
    {"book_recommendation_delete_failed", "推荐删除失败", "Recommendation deletion failed"},
    {"sign_in_reward_rule_query_failed", "签到奖励规则查询失败", "Sign-in reward rule query failed"},
    {"sign_in_reward_rule_exists", "规则名称已存在", "Rule name already exists"},
    {"sign_in_reward_rule_create_failed", "签到奖励规则创建失败", "Sign-in reward rule creation failed"},
    {"sign_in_reward_rule_not_found", "签到奖励规则不存在", "Sign-in reward rule not found"},
    {"sign_in_reward_rule_update_failed", "签到奖励规则更新失败", "Sign-in reward rule update failed"},
    {"sign_in_reward_rule_delete_failed", "签到奖励规则删除失败", "Sign-in reward rule deletion failed"},
    {"sign_in_reward_detail_query_failed", "签到奖励明细查询失败", "Sign-in reward detail query failed"},
    {"sign_in_reward_detail_exists", "该规则下该天奖励已存在", "Reward for this day already exists under the rule"},
    {"sign_in_reward_detail_create_failed", "签到奖励明细创建失败", "Sign-in reward detail creation failed"},
    {"sign_in_reward_detail_not_found", "签到奖励明细不存在", "Sign-in reward detail not found"},
    {"sign_in_reward_detail_update_failed", "签到奖励明细更新失败", "Sign-in reward detail update failed"},
    {"sign_in_reward_detail_delete_failed", "签到奖励明细删除失败", "Sign-in reward detail deletion failed"},
    {"user_sign_in_log_query_failed", "签到日志查询失败", "Sign-in log query failed"},
    {"user_sign_in_log_create_failed", "签到日志创建失败", "Sign-in log creation failed"},
    {"user_points_log_create_failed", "积分日志创建失败", "Points log creation failed"},
    {"user_points_update_failed", "用户积分更新失败", "User points update failed"},
    {"user_read_history_query_failed", "历史记录查询失败", "Read history query failed"},
    {"user_read_history_update_failed", "历史记录更新失败", "Read history update failed"},
    {"user_read_history_create_failed", "历史记录创建失败", "Read history creation failed"},
    {"user_read_history_delete_failed", "历史记录删除失败", "Read history deletion failed"},
    {"user_read_history_not_found", "历史记录不存在", "Read history not found"},
    {"user_id_or_book_id_or_chapter_id_invalid", "用户ID、书籍ID或章节ID无效", "User ID, Book ID or Chapter ID is invalid"},
    {"user_id_or_book_ids_invalid", "用户ID或书籍ID列表无效", "User ID or Book IDs is invalid"},
    {"task_query_failed", "任务查询失败", "Task query failed"},
    {"task_add_failed", "任务添加失败", "Task add failed"},
    {"task_edit_failed", "任务编辑失败", "Task edit failed"},
    {"task_delete_failed", "任务删除失败", "Task delete failed"},
    {"task_not_found", "任务不存在", "Task not found"},
    {"task_log_query_failed", "任务日志查询失败", "Task log query failed"},
    {"task_type_query_failed", "任务类型查询失败", "Task type query failed"},
    {"task_type_add_failed", "任务类型添加失败", "Task type add failed"},
    {"task_type_edit_failed", "任务类型编辑失败", "Task type edit failed"},
    {"task_type_delete_failed", "任务类型删除失败", "Task type delete failed"},
    {"task_type_not_found", "任务类型不存在", "Task type not found"},
    // Sub-keys of failures that clients used to read as the bare key.
    {"sign_error", "验证码错误或已失效", "The verification code is incorrect or has expired"},
    {"too_many_requests", "请求过于频繁，请稍后再试", "Too many requests, please try again later"},
    {"mail_send_failed", "邮件发送失败", "Failed to send the mail"},
    // A sign-in past the account's ceiling of wrong passwords: the one-time code it needs.
    {"sign_in_code_required", "登录需要一次性验证码", "A one-time code is needed to sign in"},
    {"sign_in_code_mailed", "该账户的错误密码尝试过多，请输入发送到您邮箱的验证码",
     "Too many wrong passwords were tried on this account: enter the code mailed to you"},
    {"sign_in_code_authenticator", "该账户的错误密码尝试过多，请输入身份验证器应用中的验证码",
     "Too many wrong passwords were tried on this account: enter the code of your authenticator app"},
    {"category_in_use", "该分类下还有书籍，不能删除", "The category still has books and cannot be deleted"},
    {"author_book_count_failed", "作者作品统计失败", "Author book count failed"},
    {"bookshelf_delete_failed", "书架记录删除失败", "Bookshelf record deletion failed"},
    {"follow_author_delete_failed", "关注记录删除失败", "Follow record deletion failed"},
    {"rating_delete_failed", "评分删除失败", "Rating deletion failed"},
    {"purchase_delete_failed", "购买记录删除失败", "Purchase record deletion failed"},
    {"points_log_delete_failed", "积分日志删除失败", "Points log deletion failed"},
    {"feedback_delete_failed", "反馈删除失败", "Feedback deletion failed"},
    {"user_delete_failed", "用户删除失败", "User deletion failed"},
    {"purchase_record_query_failed", "购买记录查询失败", "Purchase record query failed"},
    {"chapters_required", "章节列表不能为空", "Chapters cannot be empty"},
    {"user_attention_count_update_failed", "用户关注数更新失败", "User attention count update failed"},
    {"author_follow_count_update_failed", "作者粉丝数更新失败", "Author follower count update failed"},
    {"user_id_or_author_id_invalid", "用户ID或作者ID无效", "User ID or Author ID is invalid"},
    {"user_read_history_remove_failed", "阅读记录移除失败", "Read history removal failed"},
    {"user_read_history_remove_param_invalid", "用户ID或书籍ID列表无效", "User ID or Book IDs is invalid"},
    {"data_decrypt_failed", "数据解密失败", "Data decryption failed"},
    {"invalid_ads_data", "广告数据无效", "Invalid ad data"},
    {"invalid_state_transition", "无效的状态转换", "Invalid state transition"},
    {"database_save_failed", "数据保存失败", "Data save failed"},
    {"database_update_failed", "数据更新失败", "Data update failed"},
    {"transition_save_failed", "状态转换记录保存失败", "State transition save failed"},
    {"task_log_create_failed", "任务日志创建失败", "Task log creation failed"},
    // The back office's readers, feedback handling, figures and new author accounts.
    {"points_log_query_failed", "积分流水查询失败", "Points log query failed"},
    {"feedback_query_failed", "反馈查询失败", "Feedback query failed"},
    {"feedback_not_found", "反馈不存在", "Feedback not found"},
    {"feedback_update_failed", "反馈更新失败", "Feedback update failed"},
    {"dashboard_query_failed", "运营数据查询失败", "Dashboard figures query failed"},
    {"email_invalid", "邮箱格式不正确", "The e-mail address is not valid"},
    {"author_email_for_new_account", "该用户已有账号，邮箱只用于新建账号", "The account exists: an e-mail is only taken for a new account"},
};
// clang-format on

bool IsSupported(std::string_view tag) {
  // A tag must equal a listed one character for character: letter case counts and no prefix is
  // tried, so "en-us" does not stand for "en-US". The list is separate from the tables in
  // catalogue_: a tag added only to the list would be chosen by GetLanguage, and Translate would
  // then answer it with the en-US texts.
  return std::find(SupportedLanguages.begin(), SupportedLanguages.end(), tag) !=
         SupportedLanguages.end();
}

}  // namespace

// Fills both tables from the same rows in one pass, which is why they end up with the same set of
// keys. A further language needs a member in Entry, a text in every row and a table filled here.
I18n::I18n() {
  // operator[] creates the table when the tag is new. This reference stays in use while the next
  // line adds the second table, so the container of catalogue_ has to be one whose references
  // survive an insertion.
  auto& zh = catalogue_[kZhCN];
  auto& en = catalogue_[kEnUS];
  for (const Entry& entry : kCatalogue) {
    // A key that stood in two rows would not be an error: the later row's texts replace the
    // earlier ones in both tables, and KeyCount would then be lower than the number of rows.
    zh.insert_or_assign(entry.key, entry.zh_cn);
    en.insert_or_assign(entry.key, entry.en_us);
  }
}

// Callers get a const reference to an object they don't own. It is destroyed at program exit, so
// the destructor of another static object must not count on it still being there. Should the
// constructor throw, for example for want of memory, the object counts as not yet built and the
// next call tries again.
const I18n& I18n::GetInstance() {
  // A function-local static: initialised exactly once, even when first called concurrently.
  static const I18n instance;
  return instance;
}

// Tries three sources in a fixed order and takes the first that names a supported tag: the
// Accept-Language header, the "lang" parameter, the X-Language header. A source with an
// unsupported tag is passed over rather than ending the search. With Accept-Language "en-US" and
// "lang" set to "zh-CN" the answer is "en-US", because the header is asked first.
std::string I18n::GetLanguage(const fw::Ctx& ctx) const {
  const fw::RequestState* state = ctx.request();
  // A context need not belong to a request. This test must come before the state is dereferenced
  // on the next line, and it lets T be called with such a context, which gets the default
  // language.
  if (state == nullptr) return kDefaultLanguage;
  const fw::Request& request = state->request;

  // Only the first listed tag counts; quality values are cut off, nothing else is parsed, so
  // "en-US ;q=1" keeps its space and does not match.
  const std::string accept = request.headers.Get("Accept-Language");
  if (!accept.empty()) {
    // Without a comma, find answers npos and substr keeps the whole value. The view points into
    // `accept`, so that string has to stay alive and unchanged until the tag is copied out below.
    std::string_view first = fw::Trim(std::string_view(accept).substr(0, accept.find(',')));
    // For "en-US;q=0.8,zh-CN" the step above leaves "en-US;q=0.8" and this one leaves "en-US". A
    // value without ";" stays as it is, since substr accepts npos as a length.
    first = first.substr(0, first.find(';'));
    // When the first tag is not supported, the later tags of the same header are not tried: the
    // search goes on with the "lang" parameter. The tag is copied because the view would dangle
    // once `accept` is gone.
    if (IsSupported(first)) return std::string(first);
  }

  const auto lang = request.params.find("lang");
  // The order of the two tests matters: the end iterator must not be dereferenced. The type test
  // guards the get_ref below, which throws when the value is not a string, so a "lang" sent as a
  // number or null is skipped like a missing one.
  if (lang != request.params.end() && lang->is_string()) {
    const auto& tag = lang->get_ref<const std::string&>();
    // `tag` refers to the string inside the request's parameters; returning it by value gives the
    // caller a copy that doesn't depend on the request's lifetime.
    if (IsSupported(tag)) return tag;
  }

  // Unlike Accept-Language, this value is compared whole, with no trimming and no cutting at ","
  // or ";" here. "en-US;q=1" therefore doesn't match in this header, though it does in the other.
  std::string header = request.headers.Get("X-Language");
  if (IsSupported(header)) return header;

  // Reached when none of the three sources named a supported tag, so a request with an unknown
  // language is still answered.
  return kDefaultLanguage;
}

// `language` may be any text, not just a supported tag. Translate("zh-CN", "not_login") finds its
// text in the first lookup; a tag without a table gets "User not logged in" from the second; a key
// in no row comes back unchanged.
std::string I18n::Translate(std::string_view language, std::string_view key) const {
  // find is used rather than operator[], which would add an empty table for an unknown tag and
  // cannot be called on a const object.
  if (const auto table = catalogue_.find(language); table != catalogue_.end()) {
    if (const auto text = table->second.find(key); text != table->second.end()) {
      return text->second;
    }
  }
  // For en-US itself a second search would repeat the one that just failed. For zh-CN it also
  // finds nothing, since both tables hold the same keys, so in practice this fallback serves tags
  // that have no table.
  if (language != kEnUS) {
    if (const auto table = catalogue_.find(kEnUS); table != catalogue_.end()) {
      if (const auto text = table->second.find(key); text != table->second.end()) {
        return text->second;
      }
    }
  }
  // The key is copied into a string of its own, so the answer stays valid after the caller's
  // buffer is gone. A caller can't tell this case from a real text by the result; Holds answers
  // that question.
  return std::string(key);
}

// The language is worked out anew on each call and not remembered for the request. The text comes
// back as stored: no arguments are put into it here.
std::string I18n::T(const fw::Ctx& ctx, std::string_view key) const {
  return Translate(GetLanguage(ctx), key);
}

// Looks in the named table alone, without Translate's fallback to en-US. A tag without a table
// answers false for every key, even for one Translate would find a text for.
bool I18n::Holds(std::string_view language, std::string_view key) const {
  const auto table = catalogue_.find(language);
  // The table test must stay on the left: && stops there for an unknown tag, so the end iterator
  // is not dereferenced.
  return table != catalogue_.end() && table->second.find(key) != table->second.end();
}

// Counts the distinct keys in one language's table. An unknown tag gives 0, the same as an empty
// table would.
std::size_t I18n::KeyCount(std::string_view language) const {
  const auto table = catalogue_.find(language);
  return table == catalogue_.end() ? 0 : table->second.size();
}

// Shorthand for callers that don't want to fetch the instance themselves. The first call through
// it also builds the whole catalogue, although choosing a language reads none of the texts.
std::string GetLanguage(const fw::Ctx& ctx) {
  return I18n::GetInstance().GetLanguage(ctx);
}

// The usual way to a text in one call. For a request whose Accept-Language is "en-US", the key
// "book_not_found" gives "Book not found".
std::string T(const fw::Ctx& ctx, std::string_view key) {
  return I18n::GetInstance().T(ctx, key);
}

}  // namespace i18n
