// The permission authority: which window may call which core-module or plugin operation, and with
// which scopes. Plain C++; the tables are compiled into the program.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// One operation the framework offers, as "<area>.<operation>".
struct OperationInfo {
  std::string_view area;
  std::string_view name;
};

// All operations of the framework's core modules and plugins, in a stable order.
[[nodiscard]] std::span<const OperationInfo> operation_catalog();
// Areas that the framework answers; a command outside them belongs to the application.
[[nodiscard]] bool is_framework_area(std::string_view area);

struct Grant {
  std::vector<std::string> windows;   // exact window labels
  std::optional<int> command_scope;   // number of a command scope
};

struct GrantedOperation {
  std::string command;  // "<area>.<operation>"
  std::vector<Grant> grants;
};

struct Scope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionTables {
  std::vector<GrantedOperation> granted;           // ascending by command
  std::vector<std::string> refused;                // commands refused outright
  std::vector<std::pair<int, Scope>> command_scopes;
  std::vector<std::pair<std::string, Scope>> global_scopes;  // by area
  bool application_commands_checked = false;
};

// What an admitted call may touch: the allow and deny entries of its grants' command scopes and
// of its area's global scope.
struct Admission {
  std::string area;
  std::string operation;
  Scope scope;
};

class PermissionAuthority {
 public:
  // Fails when a grant names an operation the framework does not offer or a scope that does not
  // exist, so a typo in the tables stops start-up instead of silently granting nothing.
  [[nodiscard]] static std::expected<PermissionAuthority, std::string> build(PermissionTables tables);

  // For a framework command: admitted with its scopes, or the refusal text. `own_page` is whether
  // the calling page is one of the application's own.
  [[nodiscard]] std::expected<Admission, std::string> admit(std::string_view command,
                                                            std::string_view window_label,
                                                            bool own_page) const;

  [[nodiscard]] const PermissionTables& tables() const { return tables_; }

 private:
  PermissionTables tables_;
};

[[nodiscard]] std::string not_allowed(std::string_view command, std::string_view window_label);

}  // namespace framework
