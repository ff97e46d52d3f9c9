// Conversions of the site and device records where their families say more
// than the shared rules (those run on every record in conversion_test.cpp).

#include <gtest/gtest.h>

#include <limits>

#include "records/fill.h"
#include "records/helpers.h"
#include "records/records.h"

namespace {

using namespace teleop::records;
using namespace teleop::testing;
namespace orm = teleop::orm;
namespace mtm = manage_task_map;

// A location's position and direction are stored as serialized bytes. An empty record stores empty
// strings, and on the way back gives present default submessages whose nested points stay unset.
TEST(SiteConversion, LocationPosesAreStoredEncodedAndComeBackPresent) {
  mtm::RobotLocation m;
  m.mutable_position()->set_x(1.5);
  m.mutable_dir()->mutable_end_point()->set_yaw(-2);
  m.set_taskprogress(0.75f);
  auto row = ToORM(m, Ctx()).value;
  EXPECT_EQ(row.Position, m.position().SerializeAsString());
  EXPECT_EQ(row.Dir, m.dir().SerializeAsString());
  EXPECT_EQ(row.TaskProgress, 0.75f);

  auto empty = ToORM(mtm::RobotLocation{}, Ctx()).value;
  EXPECT_EQ(empty.Position, "");
  EXPECT_EQ(empty.Dir, "");
  const auto back = ToPB(empty, Ctx()).value;
  ASSERT_TRUE(back.has_position() && back.has_dir());
  EXPECT_EQ(back.position().x(), 0);
  EXPECT_FALSE(back.dir().has_start_point() || back.dir().has_end_point());
}

// Enum fields are stored as plain numbers, so values the enum does not declare (42, 9) survive
// both directions unchanged.
TEST(SiteConversion, EnumerationNumbersAreStoredAsTheyAre) {
  mtm::CompartmentData compartment;
  compartment.set_pipelinestatus(static_cast<mtm::MapPipelineStatus>(42));  // undeclared
  mtm::BoardInfo board;
  board.set_boardtype(static_cast<device_info::HardwareBoardType>(9));  // undeclared
  mtm::DirtyDetectData sample;
  sample.set_type(mtm::stubborn_dirty);
  const auto compartment_row = ToORM(compartment, Ctx()).value;
  const auto board_row = ToORM(board, Ctx()).value;
  const auto sample_row = ToORM(sample, Ctx()).value;
  EXPECT_EQ(compartment_row.PipelineStatus, 42);
  EXPECT_EQ(board_row.BoardType, 9);
  // A declared value is stored as its number, 12 for stubborn_dirty here.
  EXPECT_EQ(sample_row.Type, 12);
  EXPECT_EQ(ToPB(compartment_row, Ctx()).value.pipelinestatus(), 42);
  EXPECT_EQ(ToPB(board_row, Ctx()).value.boardtype(), 9);
  EXPECT_EQ(ToPB(sample_row, Ctx()).value.type(), mtm::stubborn_dirty);

  // vorlune and an unset board are both 0.
  mtm::RobotCalibrationInfo calibration;
  EXPECT_EQ(ToORM(calibration, Ctx()).value.Board, 0);
  calibration.set_board(mtm::vorlune);
  EXPECT_EQ(ToORM(calibration, Ctx()).value.Board, 0);
  calibration.set_board(mtm::orin);
  // orin is the value that stores as 1.
  EXPECT_EQ(ToORM(calibration, Ctx()).value.Board, 1);
}

// The files list, including a zero-length identifier, is stored as the serialized bytes of the
// whole list in one column.
TEST(SiteConversion, CalibrationFilesAreOneEncodedList) {
  mtm::RobotCalibrationInfo m;
  *m.mutable_files() = Ids({Id(1), Id(2, 0), Id(3)});
  auto row = ToORM(m, Ctx()).value;
  EXPECT_EQ(row.Files, m.files().SerializeAsString());
  const auto back = ToPB(row, Ctx()).value;
  EXPECT_TRUE(Same(back.files(), m.files()));

  // A missing list is stored empty and comes back as a present, empty one.
  const auto none = ToPB(ToORM(mtm::RobotCalibrationInfo{}, Ctx()).value, Ctx()).value;
  ASSERT_TRUE(none.has_files());
  EXPECT_EQ(none.files().uuids_size(), 0);
}

// Counts its calls; the decoding error of the last field must end ToPB
// before it.
class CalibrationAfterToPB : public RobotCalibrationInfoWithAfterToPB {
 public:
  // Only counts how often it is called, and never fails.
  orm::Error AfterToPB(const teleop::util::Context&, mtm::RobotCalibrationInfo&) override {
    ++calls;
    return std::nullopt;
  }
  int calls = 0;
};

// With a valid row the After hook runs once. After Files is corrupted, ToPB fails before the hook,
// so the count stays at 1. Fields converted earlier, such as nextversion, are still in the partial
// message.
TEST(SiteConversion, UndecodableCalibrationFilesSkipTheAfterHook) {
  auto row = ToORM(Filled<mtm::RobotCalibrationInfo>(2), Ctx()).value;
  CalibrationAfterToPB hook;
  EXPECT_EQ(ToPB(row, Ctx(), &hook).error, std::nullopt);
  EXPECT_EQ(hook.calls, 1);
  row.Files = "\x0a\x05\x0a";  // a list element cut short
  auto [m, err] = ToPB(row, Ctx(), &hook);
  EXPECT_TRUE(err);
  EXPECT_EQ(hook.calls, 1);
  // nextversion is converted before files, so it survives the failure.
  EXPECT_EQ(m.nextversion().uuid(), Filled<mtm::RobotCalibrationInfo>(2).nextversion().uuid());
}

// Vendor and device configurations keep arbitrary bytes, including NULs and high bytes, and keep
// JSON text exactly.
TEST(SiteConversion, IotConfigurationsKeepTheirBytesAndText) {
  // The explicit length of 11 keeps the embedded NULs, which constructing from the literal alone
  // would cut off.
  const std::string raw("\0\xff\xfe text \x80\0", 11);
  mtm::IotDevice device;
  device.set_vendor_conf(raw);
  device.set_device_conf(std::string(1, '\0'));
  auto row = ToORM(device, Ctx()).value;
  EXPECT_EQ(row.VendorConf, raw);
  EXPECT_EQ(row.DeviceConf, std::string(1, '\0'));
  const auto back = ToPB(row, Ctx()).value;
  EXPECT_EQ(back.vendor_conf(), raw);
  EXPECT_EQ(back.device_conf(), std::string(1, '\0'));
  // An unset configuration is stored as an empty string.
  EXPECT_EQ(ToORM(mtm::IotDevice{}, Ctx()).value.VendorConf, "");

  mtm::IotVendor vendor;
  vendor.set_vendor_conf("{\"user\": \"lift\"}");
  EXPECT_EQ(ToPB(ToORM(vendor, Ctx()).value, Ctx()).value.vendor_conf(), vendor.vendor_conf());
}

// The minimum, -1 and the maximum of int64 must each pass both directions unchanged.
TEST(SiteConversion, ContentLengthKeepsTheWholeSignedRange) {
  for (int64_t n : {std::numeric_limits<int64_t>::min(), int64_t{-1}, std::numeric_limits<int64_t>::max()}) {
    mtm::DirtyDetectData m;
    m.set_contentlength(n);
    auto row = ToORM(m, Ctx()).value;
    EXPECT_EQ(row.ContentLength, n);
    EXPECT_EQ(ToPB(row, Ctx()).value.contentlength(), n);
  }
}

}  // namespace
