// DESCRIBE_PACKAGE: print what the package offers, the order of calls and
// the literature to cite.
#include <iterator>
#include <string>

#include "frame/text_channels.hpp"
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Usage: DESCRIBE_PACKAGE()\n",
};
// The command takes nothing and returns nothing, so there are no input kinds to hand to
// make_command.
constexpr CountForm kForms[] = {{0, 0, 0, 0}};
constexpr Command kCommand = make_command(kUsage, kForms);

constexpr const char* kModels[] = {
    "The following equation of state (EOS) models are available:\n",
    "eCPA: SRK/PR + Huron-Vidal (NRTL) + (simplified) Association + Electrolyte (Debye-Huckel + Born)\n",
    "PC-SAFT: original/simplified Hard-chain + original/modified Dispersion + (simplified) Association\n",
};

// Adjacent literals without a comma between them join into one entry, which is how the long
// citations are wrapped. A comma dropped between two entries would merge them silently and lower
// the count that std::size gives.
constexpr const char* kLogic[] = {
    "The genearl logic is:\n",
    "1. CHOOSEAMODEL (optional, eCPA is the default model)\n",
    "2. SPECIESCOUNT (no of pure components)\n",
    "3. Set pure component properties and EOS parameters\n",
    "4. Set binary EOS parameters\n",
    "5. PREPARE_PACKAGE\n",
    "6. Do whatever calculations\n",
    "7. RELEASE_PACKAGE when ALL the calculations have been done\n\n",
    "If this tool has been used in any publcations, please kindly make the following citations:\n",
    "Flash:       (1) M.L. Michelsen, The isothermal flash problem. Part I. Stability, Fluid Phase Equilib. 9 (1982) "
    "1-19\n",
    "             (2) M.L. Michelsen, The isothermal flash problem. Part II. Phase-split calculation, Fluid Phase "
    "Equilib. 9 (1982) 21-40\n",
    "CPA:         (1) G.M. Kontogeorgis et al., An equation of state for associating fluids, Ind. Eng. Chem. Res. 35 "
    "(1996) 4310-4318\n",
    "PC-SAFT:     (1) J. Gross, G. Sadowski, Perturbed-chain SAFT: an equation of state based on a perturbation "
    "theory for chain molecules, Ind. Eng. Chem. Res. 40 (2001) 1244-1260\n",
    "             (2) J. Gross, G. Sadowski, Application of the perturbed-chain SAFT equation of state to "
    "associating systems, Ind. Eng. Chem. Res. 41 (2002) 5510-5515\n",
    "Others:      (1) M.L. Michelsen, J.M. Mollerup, Thermodynamic Models: Fundamentals & Computational Aspects, "
    "2nd ed., Tie-Line Publications, 2007\n",
};

// Prints the entries in order and adds no line ends, so every entry has to carry its own newline.
// The count is a parameter because an array passed as a pointer no longer knows its length.
void print_lines(const char* const* lines, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) print_text(lines[k]);
}
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The counts are checked before the first line is printed. Nothing here asks for a finished
  // set-up, so the order of calls can be read before any of those calls is made.
  check_argument_counts(Call{kCommand, nlhs, plhs, nrhs, prhs});
  using valdrin::frame::SUPPORT_CONTACT;
  using valdrin::frame::SUPPORT_EMAIL;
  // The explicit std::string conversions make + join text. The result is built once and serves
  // both the contact and the support line below.
  const std::string contact = std::string(SUPPORT_CONTACT) + ", " + std::string(SUPPORT_EMAIL);
  print_text("Valdrin: MATLAB interfaces to the thermodynamic models and algorithms of the Valdrin library, by the "
             "Valdrin developers\n");
  print_lines(kModels, std::size(kModels));
  // The joined string is a temporary that lives until the end of the full statement, so the
  // pointer from c_str() stays valid for the whole print_text call.
  print_text(("Contact: " + contact + "\n").c_str());
  print_text(("Support: " + contact + "\n\n").c_str());
  print_lines(kLogic, std::size(kLogic));
}
