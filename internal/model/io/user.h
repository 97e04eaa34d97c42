// Input and output records of the reader account service.
#pragma once

#include <cstdint>
#include <string>

namespace model {

struct UserRegisterIn {
  std::string Email;
  std::string Password;
  std::string Password2;
};

struct UserLoginIn {
  std::string Email;
  std::string Password;
  std::string Code;  // the one-time code mailed to the account, when the sign-in asks for one
};

struct UserCodeIn {
  std::string Email;
};

struct UserEditPassIn {
  std::string Email;
  std::string Password;
  std::string Password2;
  std::string Sign;  // the verification code
};

struct UserInfoIn {
  std::int64_t UserId = 0;
};

struct UserDeleteIn {
  std::int64_t UserId = 0;
  std::string Password;
};

struct UserLogoutIn {
  std::string Jti;  // id of the token used for the request
};

struct UserSuccessOut {
  bool Success = false;
};

struct UserTokenOut {
  std::string Token;
};

struct UserInfoOut {
  std::int64_t Id = 0;
  std::string Username;
  std::string Email;
  std::uint64_t Points = 0;
  std::string Avatar;
  std::string BackgroundUrl;
  std::int64_t AttentionCount = 0;
  bool IsAuthor = false;
  int AuthorStatus = 0;
};

}  // namespace model
