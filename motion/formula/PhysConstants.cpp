/*
 * Holds a fixed table of physical constants and looks them up by place or by name. FormulaParser
 * copies the names by place when it is built, keeping their order for its prefix matching, and
 * later asks for a value by name.
 */
#include "motion/formula/PhysConstants.h"

#include <cctype>

namespace
{
// Names point to string literals, so the table owns nothing.
struct NamedConstant
{
    const char* name;
    double value;
};

// Longest names first; values as the formula-axes users have always had them.
constexpr NamedConstant Constants[PhysConstants::Count] = {
    {"_LAMBDA_BAR_e", 3.86159323e-13},
    {"_SIGMA_0_BARN", 0.66524616},
    {"_SIN2_THETA_W", 0.23192},
    {"_h_BAR_MeVs", 6.582122e-22},
    {"_MU_B_MeV_T", 5.78838263e-11},
    {"_LAMBDA_1EV", 1.23984244e-06},
    {"_MU_N_MeV_T", 3.15245166e-14},
    {"_R_INF_EV", 13.6056981},
    {"_SIGMA_SB", 5.67051e-08},
    {"_LAMBDAT", 0.002897756},
    {"_m_D_MeV", 1875.61339},
    {"_m_e_MeV", 0.51099906},
    {"_m_P_MeV", 938.27231},
    {"_m_P_M_E", 1836.152701},
    {"_V_MOLAR", 0.0224141},
    {"_hBARc2", 0.38937966},
    {"_K_B_EV", 8.617385e-05},
    {"_m_e_kg", 9.1093897e-31},
    {"_m_P_kg", 1.6726231e-27},
    {"_Alpha", 7.29735308e-03}, // fine-structure constant, of the same vintage as the others
    {"_EPS_0", 8.854187817e-12},
    {"_e_ESU", 4.8032068e-10},
    {"_E_M_e", 175881962000},
    {"_E_M_P", 95788309},
    {"_h_BAR", 1.05457266e-34},
    {"_hBARc", 197.327053},
    {"_m_P_u", 1.00727647},
    {"_u_MeV", 931.49432},
    {"_G_SI", 6.67259e-11},
    {"_M_Z0", 91.187},
    {"_MU_0", 1.2566370614e-06},
    {"_u_kg", 1.6605402e-27},
    {"_a_0", 5.29177249e-11},
    {"_e_C", 1.60217733e-19},
    {"_G_F", 1.16639e-05},
    {"_G_P", 6.70711e-39},
    {"_G_S", 0.117},
    {"_K_B", 1.380658e-23},
    {"_M_W", 80.22},
    {"_N_A", 6.0221367e+23},
    {"_r_e", 2.81794092e-15},
    {"_c", 299792458},
    {"_h", 6.6260755e-34},
    {"_g", 9.80665},
};

// Compares whole names; the length test comes first, so "_h" does not match "_hBARc" here.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Linear search for a full match, so the table order that matters to the parser has no influence
// here. Returns null for an unknown name.
const NamedConstant* Find(std::string_view name)
{
    for (const NamedConstant& c : Constants)
        if (SameIgnoringCase(c.name, name)) return &c;
    return nullptr;
}
} // namespace

std::string PhysConstants::GetName(int index) const
{
    // index counts from 1 and the table from 0. The end mark at Count + 1 lets a caller walk the
    // list without knowing its length.
    if (index >= 1 && index <= Count) return Constants[index - 1].name;
    if (index == Count + 1) return "***";
    return "";
}

double PhysConstants::GetValue(std::string_view name) const
{
    const NamedConstant* c = Find(name);
    // 0 means unknown, which is unambiguous while no table value is 0; a constant added with the
    // value 0 would look unknown to the parser.
    return c ? c->value : 0.0;
}

bool PhysConstants::IsConstant(std::string_view name) const
{
    return Find(name) != nullptr;
}
