#include "cli/FeaturesCommand.h"

#include "cli/LineEnds.h"
#include "protocol/FeatureTable.h"

namespace kolvra {

namespace {

int RunFeatures(const CliArguments&, std::ostream& out, std::ostream&)
{
    out << StreamLineEnds(FeaturesListText());
    return CliExitSuccess;
}

} // namespace

constinit const CliCommand kFeaturesCommand = {
    "features", "Print the OEM card features list (the firmware releases of each feature)", "", 0, 0, {},
    RunFeatures,
};

} // namespace kolvra
