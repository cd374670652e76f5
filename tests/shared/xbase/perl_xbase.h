// Perl's XBase::Index (libdbd-xbase-perl) as a black-box reader of CDX and MDX files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace perl_xbase {

// (key, record number) of every entry of a tag in the order Perl walks it. The key is what Perl
// returns: the stored bytes for character keys, the decoded number as text for a numeric CDX
// tag. type is "C" or "N" for a CDX tag (Perl cannot tell from the file), "" for an MDX tag.
inline std::vector<std::pair<std::string, uint32_t>> entries(const std::string& path,
                                                             const std::string& tag,
                                                             const std::string& type = "") {
  auto r = testing_support::run(
      {"/usr/bin/perl", "-MXBase::Index", "-e",
       "my %o = (tag => $ARGV[1]); $o{type} = $ARGV[2] if $ARGV[2];"
       "my $i = XBase::Index->new($ARGV[0], %o) or die XBase::Index->errstr;"
       "$i->prepare_select;"
       "while (my @d = $i->fetch) { print unpack('H*', $d[0]), ' ', $d[1], \"\\n\" }",
       path, tag, type});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::pair<std::string, uint32_t>> out;
  std::istringstream in(r.out);
  std::string hex;
  uint32_t recno;
  while (in >> hex >> recno) {
    std::string key;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      key.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    out.emplace_back(std::move(key), recno);
  }
  return out;
}

inline bool available() {
  return testing_support::run({"/usr/bin/perl", "-MXBase::Index", "-e", "1"}).exitCode == 0;
}

}  // namespace perl_xbase
