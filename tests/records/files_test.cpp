// The record files as registered: package, imports in order, counts, the
// service with its methods, routes and options.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include "google/api/annotations.pb.h"
#include "orm/options.pb.h"
#include "registry/registry.h"

namespace {

using google::protobuf::DescriptorPool;

// The five methods of one record: create, read, update, delete, list.
struct Family {
  std::string word;   // in message and method names
  std::string route;  // in HTTP paths
  std::string read;   // suffix of the read method: "" or "ById"
  // Name of the stored message. It must exist in the file and carry the ormable option, and it is
  // the object type the Delete method must name, as with CalibrationFile, whose record is
  // OperateCalibrationFile.
  std::string record;
  // When false the family has no List method, so only four methods are expected; in the table
  // below only the compartment data controller family sets it.
  bool list = true;
};

// Expected shape of one registered file. Messages and enums are compared with the file's top-level
// counts, so nested types are not included.
struct File {
  std::string path;
  std::vector<std::string> imports;
  int messages;
  int enums;
  std::string service;
  std::vector<Family> families;
  // Only the up/down sync task file overrides this, with updown_trans_task.
  std::string package = "manage_task_map";
};

// Every file lists these six imports in this order, between its own leading and trailing ones. The
// order matters because the dependency list is compared as a whole vector.
const std::vector<std::string> kCommon = {
    "google/protobuf/empty.proto",      "orm/options.proto",
    "query/collection_operators.proto", "google/api/annotations.proto",
    "google/protobuf/timestamp.proto",  "google/protobuf/field_mask.proto"};

// Both lists arrive by value, so the leading one can be extended and returned. For example,
// Imports({"utils/uuid.proto"}, {"google/protobuf/duration.proto"}) yields uuid, the six common
// imports, then duration: eight in all.
std::vector<std::string> Imports(std::vector<std::string> first, std::vector<std::string> last = {}) {
  first.insert(first.end(), kCommon.begin(), kCommon.end());
  first.insert(first.end(), last.begin(), last.end());
  return first;
}

TEST(RecordFiles, RegisterWithTheirImportsServicesAndRoutes) {
  // Message counts are eleven per family in every entry except the zone file, whose four families
  // give 43. Families are listed in the order their methods must appear in the service.
  const File files[] = {
      {"cloud/operate_poi.proto",
       Imports({"utils/uuid.proto", "robot/pose.proto"}, {"cloud/map_types.proto"}),
       11,
       2,
       "OperatePoiServer",
       {{"Poi", "poi", "", "PointOfInterest"}}},
      {"cloud/operate_map.proto",
       Imports({"utils/uuid.proto"}),
       22,
       0,
       "OperateMapServer",
       {{"Map", "map", "ById", "MapData"},
        {"MapZoneRelation", "map_zone_relation", "ById", "MapZoneRelation"}}},
      {"cloud/operate_zone.proto",
       Imports({"utils/uuid.proto"}),
       43,
       0,
       "OperateZoneServer",
       {{"ZoneInfo", "zone_info", "ById", "ZoneInfo"},
        {"ZoneData", "zone_data", "ById", "ZoneData"},
        {"ZoneVerification", "zone_verification", "ById", "ZoneVerification"},
        {"CompartmentDataController", "compartment_data_controller", "ById", "CompartmentDataController",
         false}}},
      {"cloud/operate_seg.proto",
       Imports({"utils/uuid.proto", "robot/pose.proto", "robot/task_center.proto"}),
       22,
       1,
       "OperateSegServer",
       {{"Seg", "seg", "", "Seg"}, {"SegPoiRelation", "seg_poi", "", "SegPoiRelation"}}},
      {"cloud/operate_edit_layout.proto",
       Imports({"utils/uuid.proto", "robot/pose.proto"}),
       11,
       3,
       "OperateEditLayoutServer",
       {{"EditLayout", "edit_layout", "", "EditLayouts"}}},
      {"cloud/operate_robot_location.proto",
       Imports({"utils/uuid.proto", "robot/pose.proto", "cloud/map_types.proto"}),
       11,
       0,
       "OperateRobotLocationServer",
       {{"RobotLocation", "robot_location", "ById", "RobotLocation"}}},
      {"cloud/operate_compartment.proto",
       Imports({"utils/uuid.proto", "robot/pose.proto"}),
       22,
       2,
       "OperateCompartmentServer",
       {{"CompartmentData", "compartment_data", "ById", "CompartmentData"},
        {"TrackData", "track_data", "ById", "TrackData"}}},
      {"cloud/operate_board_info.proto",
       Imports({"utils/uuid.proto", "cloud/device_info.proto"}),
       22,
       0,
       "OperateBoardInfoServer",
       {{"BoardInfo", "board_info", "ById", "BoardInfo"},
        {"DeviceBoardAssociation", "device_board_association", "ById", "DeviceBoardAssociation"}}},
      {"cloud/operate_calibration_data.proto",
       Imports({"utils/uuid.proto"}),
       22,
       1,
       "OperateCalibrationServer",
       {{"RobotCalibrationInfo", "robot_calibration_info", "ById", "RobotCalibrationInfo"},
        {"CalibrationFile", "calibration_file", "ById", "OperateCalibrationFile"}}},
      {"cloud/operate_iot_device.proto",
       Imports({"utils/uuid.proto"}),
       11,
       1,
       "OperateIotDeviceServer",
       {{"IotDevice", "iot_device", "", "IotDevice"}}},
      {"cloud/operate_iot_vendor.proto",
       Imports({"utils/uuid.proto", "cloud/operate_iot_device.proto"}),
       11,
       0,
       "OperateIotVendorServer",
       {{"IotVendor", "iot_vendor", "", "IotVendor"}}},
      {"cloud/operate_water_data.proto",
       Imports({"utils/uuid.proto"}),
       11,
       1,
       "DirtyDetectDataServer",
       {{"DirtyDetectData", "dirty_detect_data", "ById", "DirtyDetectData"}}},
      // Alerts, work orders, consumables, sessions, tokens and sync tasks.
      {"cloud/operate_alert.proto",
       Imports({"utils/uuid.proto"}),
       22,
       2,
       "OperateAlertServer",
       {{"Alert", "alert", "", "Alert"}, {"DeviceAlertTime", "device_alert_time", "", "DeviceAlertTime"}}},
      {"cloud/operate_work_order.proto",
       Imports({"utils/uuid.proto"}),
       11,
       2,
       "OperateWorkOrderServer",
       {{"WorkOrder", "work_order", "ById", "WorkOrder"}}},
      {"cloud/operate_consumable.proto",
       Imports({"utils/uuid.proto"}, {"google/protobuf/duration.proto"}),
       22,
       3,
       "OperateConsumableServer",
       {{"ConsumableType", "consumable_type", "ById", "ConsumableType"},
        {"DeviceConsumable", "device_consumable", "ById", "DeviceConsumable"}}},
      {"cloud/operate_session.proto",
       Imports({"utils/uuid.proto"}, {"cloud/session_types.proto"}),
       11,
       0,
       "OperateSessionInfoServer",
       {{"SessionInfo", "session_info", "ById", "SessionInfo"}}},
      {"cloud/operate_arm_control.proto",
       Imports({"utils/uuid.proto"}),
       11,
       0,
       "OperateControlTokenServer",
       {{"ControlToken", "control_token", "", "ControlToken"}}},
      {"cloud/operate_live_token.proto",
       Imports({"utils/uuid.proto"}),
       11,
       1,
       "OperateLiveTokenServer",
       {{"LiveToken", "live_token", "", "LiveToken"}}},
      {"cloud/operate_updown_sync_task.proto",
       Imports({"utils/uuid.proto"}, {"robot/map_transmission.proto"}),
       11,
       3,
       "UpDownSyncTaskServer",
       {{"UpDownSyncTask", "updown_sync_task", "ById", "UpDownSyncTaskInfo"}},
       "updown_trans_task"},
  };
  // Registration runs once, before any lookup. The assertion ends the whole test on any result
  // other than an empty string.
  ASSERT_EQ(teleop::registry::TryRegisterProtocolFiles(), "");
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    // FindFileByName returns null for an unknown name. The ASSERT below then ends the whole test,
    // so the later files in the table go unchecked.
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(f.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), f.package);
    std::vector<std::string> imports;
    // Dependencies come back in declaration order, and that is the order compared against the
    // expected list.
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, f.imports);
    EXPECT_EQ(file->message_type_count(), f.messages);
    EXPECT_EQ(file->enum_type_count(), f.enums);
    // Each file must declare exactly one service, so service(0) below is the only one.
    ASSERT_EQ(file->service_count(), 1);
    const auto* service = file->service(0);
    EXPECT_EQ(service->name(), f.service);
    EXPECT_TRUE(service->options().GetExtension(orm::server).autogen());

    // Running index across all families of the file. Each family's methods must directly follow
    // the previous family's, and the check after the loop rejects extra methods.
    int m = 0;
    for (const auto& fam : f.families) {
      struct Method {
        std::string name, request, response, verb, op;
      };
      // Read takes the family's suffix, so the Map family expects ReadMapById with ReadMapByIdReq
      // and ReadMapByIdResp, while Poi expects ReadPoi. Delete always answers with
      // google.protobuf.Empty.
      std::vector<Method> want = {
          {"Create" + fam.word, "Create" + fam.word + "Req", "Create" + fam.word + "Resp", "post", "create"},
          {"Read" + fam.word + fam.read, "Read" + fam.word + fam.read + "Req",
           "Read" + fam.word + fam.read + "Resp", "get", "read"},
          {"Update" + fam.word, "Update" + fam.word + "Req", "Update" + fam.word + "Resp", "post", "update"},
          {"Delete" + fam.word, "Delete" + fam.word + "Req", "google.protobuf.Empty", "post", "delete"},
      };
      // List comes last, after Delete, when the family has one.
      if (fam.list)
        want.push_back(
            {"List" + fam.word, "List" + fam.word + "Req", "List" + fam.word + "Resp", "post", "list"});
      for (const auto& w : want) {
        // Stops before indexing past the end when the service declares fewer methods than
        // expected.
        ASSERT_LT(m, service->method_count());
        const auto* method = service->method(m++);
        SCOPED_TRACE(w.name);
        EXPECT_EQ(method->name(), w.name);
        // Only the short name of the request is checked, not its package.
        EXPECT_EQ(method->input_type()->name(), w.request);
        const std::string out = method->output_type()->full_name();
        // A response matches either as written, which fits google.protobuf.Empty, or qualified by
        // the file's package, such as manage_task_map.CreatePoiResp.
        EXPECT_EQ(out == w.response || out == f.package + "." + w.response, true) << out;
        const auto& http = method->options().GetExtension(google::api::http);
        // For route seg_poi and op list this gives /api/v1/gorm/seg_poi/list.
        const std::string path = "/api/v1/gorm/" + fam.route + "/" + w.op;
        // Only the read method is a get and the rest are posts. A post must send the whole request
        // as body "*", while a get sends none.
        EXPECT_EQ(w.verb == "get" ? http.get() : http.post(), path);
        EXPECT_EQ(http.body(), w.verb == "get" ? "" : "*");
        // Only the Delete method names the record type; every other method must leave the object
        // type empty.
        EXPECT_EQ(method->options().GetExtension(orm::method).object_type(),
                  w.op == "delete" ? fam.record : "");
      }
      // The record is looked up by short name within this file only.
      const auto* record = file->FindMessageTypeByName(fam.record);
      ASSERT_NE(record, nullptr);
      EXPECT_TRUE(record->options().GetExtension(orm::opts).ormable());
    }
    // In the zone file, three families of five methods plus one of four give 19, and that must
    // equal the service's method count.
    EXPECT_EQ(m, service->method_count());
  }
}

}  // namespace
