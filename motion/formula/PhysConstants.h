#pragma once
// The named physical constants a formula may use ("_c", "_G_SI", ...), in the order the
// formula evaluator must try them: longest names first, so that no name is matched by
// a shorter one that begins it.

#include <string>
#include <string_view>

class PhysConstants
{
  public:
    static constexpr int Count = 44;

    PhysConstants() = default;
    virtual ~PhysConstants() = default;

    // Entry index of the name list: 0 the empty text, 1..44 the names, 45 the end mark "***".
    std::string GetName(int index) const;
    // Value of the constant whose name matches regardless of case; 0 for any other text.
    double GetValue(std::string_view name) const;
    bool IsConstant(std::string_view name) const;
};
