// The service registry: one slot per abstract service, filled once during start-up and only
// read afterwards. Controllers reach every service through it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "internal/service/admin.h"
#include "internal/service/author.h"
#include "internal/service/book.h"
#include "internal/service/category.h"
#include "internal/service/system.h"
#include "internal/service/user.h"

namespace service {

class Registry {
 public:
  // Accessors. An empty slot is a programming error (start-up forgot to register); it throws
  // std::logic_error, which the request boundary answers with HTTP 500.
  [[nodiscard]] const IAdmin& Admin() const { return Get(admin_, "IAdmin"); }
  [[nodiscard]] const IAuthor& Author() const { return Get(author_, "IAuthor"); }
  [[nodiscard]] const IBook& Book() const { return Get(book_, "IBook"); }
  [[nodiscard]] const ICategory& Category() const { return Get(category_, "ICategory"); }
  [[nodiscard]] const ISystem& System() const { return Get(system_, "ISystem"); }
  [[nodiscard]] const IUser& User() const { return Get(user_, "IUser"); }

  void RegisterAdmin(std::shared_ptr<const IAdmin> s) { admin_ = std::move(s); }
  void RegisterAuthor(std::shared_ptr<const IAuthor> s) { author_ = std::move(s); }
  void RegisterBook(std::shared_ptr<const IBook> s) { book_ = std::move(s); }
  void RegisterCategory(std::shared_ptr<const ICategory> s) { category_ = std::move(s); }
  void RegisterSystem(std::shared_ptr<const ISystem> s) { system_ = std::move(s); }
  void RegisterUser(std::shared_ptr<const IUser> s) { user_ = std::move(s); }

 private:
  template <class I>
  static const I& Get(const std::shared_ptr<const I>& slot, const char* name) {
    if (!slot) {
      throw std::logic_error(std::string("implement not found for interface ") + name +
                             ", forgot register?");
    }
    return *slot;
  }

  std::shared_ptr<const IAdmin> admin_;
  std::shared_ptr<const IAuthor> author_;
  std::shared_ptr<const IBook> book_;
  std::shared_ptr<const ICategory> category_;
  std::shared_ptr<const ISystem> system_;
  std::shared_ptr<const IUser> user_;
};

}  // namespace service
