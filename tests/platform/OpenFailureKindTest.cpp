// Which case of a port that would not open an error is.

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/OpenFailureFacts.h"

namespace {

using platform::OpenFailureKind;

// One row of the table. The first four fields go to the classifier in this order and kind is the
// answer it must give. The three flags stand side by side as plain bools, so two of them swapped
// in a row still compile and quietly test another case.
struct ClassifyCase {
    int error;
    bool resolved;
    bool viaLink;
    bool deviceExists;
    OpenFailureKind kind;
};

class ClassifyOpenFailure : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyOpenFailure, PicksTheRemedyByTheErrorAndTheName) {
    const ClassifyCase& c = GetParam();
    EXPECT_EQ(platform::ClassifyOpenFailure(c.error, c.resolved, c.viaLink, c.deviceExists), c.kind);
}

// Pairs of rows differ in a single input to pin what decides. ENOENT with no device gives
// MissingLinkTarget through a link and NoDevice without one; EIO with the device present gives
// NoDevice without a link and Other through one.
INSTANTIATE_TEST_SUITE_P(Errors, ClassifyOpenFailure,
                         ::testing::Values(ClassifyCase{EACCES, true, false, true, OpenFailureKind::Permission},
                                           ClassifyCase{EPERM, true, true, true, OpenFailureKind::Permission},
                                           ClassifyCase{EBUSY, true, false, true, OpenFailureKind::Busy},
                                           ClassifyCase{ENOENT, true, true, false, OpenFailureKind::MissingLinkTarget},
                                           ClassifyCase{ENXIO, true, true, false, OpenFailureKind::MissingLinkTarget},
                                           ClassifyCase{ENOENT, true, false, false, OpenFailureKind::NoDevice},
                                           ClassifyCase{EIO, true, false, true, OpenFailureKind::NoDevice},
                                           ClassifyCase{0, false, false, false, OpenFailureKind::NoDevice},
                                           ClassifyCase{EIO, true, true, true, OpenFailureKind::Other},
                                           ClassifyCase{EINVAL, true, false, true, OpenFailureKind::Other},
                                           ClassifyCase{ENOTTY, true, true, true, OpenFailureKind::Other}));

}  // namespace
