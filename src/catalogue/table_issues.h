#pragma once
#include <string>
#include <vector>

namespace lx {

// Problems found while reading or checking a table; each line names the file and the entry.
struct TableIssues {
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
  void Add(std::string line) { errors.push_back(std::move(line)); }
  void Append(const TableIssues& other) {
    errors.insert(errors.end(), other.errors.begin(), other.errors.end());
  }
};

}  // namespace lx
