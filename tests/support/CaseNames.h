#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace quarn::testsupport {

/// Names each case of a parameterised suite after its `label` (letters and
/// digits kept, anything else an underscore), so that the test's name says
/// which case it is; the case's PrintTo() then shows what it holds.
struct NameByLabel {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        std::string name;
        for (const char* p = info.param.label; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    }
};

} // namespace quarn::testsupport
