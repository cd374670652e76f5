/*
 * Keeps one process-wide sink in a function-local static, built on first use, and hands lines to
 * it or stderr.
 */
#include "shared/xbase/notice.h"

#include <cstdio>

namespace xbase {

namespace {

NoticeSink& sink() {
  static NoticeSink s;
  return s;
}

}  // namespace

void setNoticeSink(NoticeSink s) { sink() = std::move(s); }

void notice(const std::string& line) {
  if (sink()) {
    sink()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace xbase
