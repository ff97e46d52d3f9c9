/*
 * Maps reply codes to their default texts from a table built once on first use, falling back to
 * the internal-error text for unknown codes.
 */
#include "http/msg.h"

#include <map>

namespace teleop::http {

const std::string& GetMsg(int code) {
  static const std::map<int, std::string> table = {
      {kSuccess, "成功"},
      {kInvalidParams, "參數錯誤"},
      {kLoggedInElsewhere, "已被其他终端登录"},
      {kBadAccount, "无效的账号或密码"},
      {kInternalError, "内部错误"},
      {kTokenExpired, "Token已超时"},
      {kTokenInvalid, "Token鉴权失败"},
      {kNotAllowed, "不允许的操作"},
  };
  const auto it = table.find(code);
  // The table holds kInternalError, so at() finds it. The returned reference stays valid because
  // the table is static.
  return it != table.end() ? it->second : table.at(kInternalError);
}

}  // namespace teleop::http
