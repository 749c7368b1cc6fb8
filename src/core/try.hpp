#pragma once
// QV_TRY(expr): evaluate a std::expected; on error return it from the enclosing function,
// else yield the value. A GNU statement expression (g++, clang); __extension__ keeps
// -Wpedantic quiet.
#include <expected>
#include <utility>

#define QV_TRY(expr)                                                              \
  __extension__({                                                                 \
    auto qv_try_ = (expr);                                                        \
    if (!qv_try_.has_value()) return std::unexpected(std::move(qv_try_).error()); \
    std::move(qv_try_).value();                                                   \
  })

// For std::expected<void, E>.
#define QV_TRY_VOID(expr)                                                         \
  do {                                                                            \
    auto qv_try_ = (expr);                                                        \
    if (!qv_try_.has_value()) return std::unexpected(std::move(qv_try_).error()); \
  } while (0)
