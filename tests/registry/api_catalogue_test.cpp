/*
 * Checks the generated protobuf descriptors of the cloud robot API and robot proxy files against
 * fixed expectations. It covers file packages, imports and top-level counts, the wire bytes of
 * chosen messages, JSON field and enum names, gaps in field numbers, and each service's gRPC
 * paths, streaming kinds, version options and HTTP rules. Every check either reads the generated
 * descriptor pool or encodes and parses real messages, so a .proto change that alters layout,
 * naming or routing fails here. Encode's output is compared with byte strings built by Bytes,
 * DeclaredNumbers supplies a message's field numbers, and ToJson wraps the standard JSON printer.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cloud/corvel-canal.pb.h"
#include "cloud/map_types.pb.h"
#include "cloud/robot_api_server.pb.h"
#include "cloud/rosproxy.pb.h"
#include "cloud/task_types.pb.h"
#include "cloud/trash_types.pb.h"
#include "cloud/version_types.pb.h"
#include "google/api/annotations.pb.h"
#include "registry/enum_text.h"
#include "utils/service_version.pb.h"

#include "registry/wire.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::Message;

using teleop::testing::Bytes;
using teleop::testing::DeclaredNumbers;
using teleop::testing::Encode;

// A failed print records a test failure instead of throwing, and the string is returned as it
// stands, possibly empty.
std::string ToJson(const Message& m) {
  std::string out;
  EXPECT_TRUE(google::protobuf::util::MessageToJsonString(m, &out).ok());
  return out;
}

TEST(ApiCatalogue, FilesHaveTheirPackageImportsAndTopLevelCounts) {
  struct Case {
    const char* path;
    const char* package;
    int messages;
    int enums;
    int services;
    std::vector<std::string> imports;
  };
  // Counts are of top-level declarations only; imports must match in declaration order, since the
  // vectors compare element by element.
  const Case cases[] = {
      {"cloud/map_types.proto",
       "robot_api_server",
       7,
       0,
       0,
       {"robot/pose.proto", "robot/task_center.proto", "utils/uuid.proto"}},
      {"cloud/task_types.proto", "robot_api_server", 2, 0, 0, {"robot/pose.proto"}},
      {"cloud/trash_types.proto", "robot_api_server", 3, 0, 0, {}},
      {"cloud/version_types.proto", "robot_api_server", 3, 3, 0, {}},
      {"cloud/robot_api_server.proto",
       "robot_api_server",
       83,
       3,
       1,
       {"cloud/map_types.proto", "cloud/version_types.proto", "cloud/task_types.proto",
        "cloud/trash_types.proto", "robot/pose.proto", "robot/base_station_cloud.proto",
        "google/protobuf/empty.proto", "google/api/annotations.proto", "utils/uuid.proto",
        "cloud/device_info.proto", "robot/base_station_manager.proto"}},
      {"cloud/rosproxy.proto",
       "rosproxy",
       93,
       3,
       1,
       {"robot/pose.proto", "robot/task_center.proto", "robot/data_center.proto", "robot/lift_system.proto",
        "google/protobuf/empty.proto", "utils/service_version.proto", "utils/uuid.proto",
        "robot/wc_clean_task.proto"}},
      {"cloud/corvel-canal.proto", "robot_api_server", 2, 3, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Files are found under the path they were compiled with, relative to the proto root.
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(c.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), c.package);
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(file->message_type_count(), c.messages);
    EXPECT_EQ(file->enum_type_count(), c.enums);
    EXPECT_EQ(file->service_count(), c.services);
    EXPECT_EQ(file->extension_count(), 0);
    std::vector<std::string> imports;
    // Dependencies are read by index, which keeps the order of the import statements.
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, c.imports);
    // File options must be entirely empty; any option set in one of these files makes the size
    // nonzero.
    EXPECT_EQ(file->options().ByteSizeLong(), 0u) << file->options().ShortDebugString();
  }
}

TEST(ApiCatalogue, PosePairsAreTwoTypesWithOneLayout) {
  const auto* pool = DescriptorPool::generated_pool();
  const auto* lift = pool->FindMessageTypeByName("robot_api_server.LiftPoint");
  const auto* vec = pool->FindMessageTypeByName("robot_api_server.PoseVector");
  ASSERT_NE(lift, nullptr);
  ASSERT_NE(vec, nullptr);
  // LiftPoint and PoseVector are distinct message types; the parse below shows their bytes are
  // interchangeable.
  EXPECT_NE(lift, vec);
  const auto* zone = robot_api_server::Zone::descriptor();
  // Zone fields 11 and 12 use LiftPoint, while 13 and 14 use PoseVector.
  EXPECT_EQ(zone->FindFieldByNumber(11)->message_type(), lift);
  EXPECT_EQ(zone->FindFieldByNumber(12)->message_type(), lift);
  EXPECT_EQ(zone->FindFieldByNumber(13)->message_type(), vec);
  EXPECT_EQ(zone->FindFieldByNumber(14)->message_type(), vec);

  robot_api_server::LiftPoint point;
  point.mutable_start_point()->set_x(1.0);
  point.mutable_end_point()->set_yaw(1.0);
  robot_api_server::PoseVector same;
  // A LiftPoint's bytes parse as a PoseVector with the same start and end points and re-encode
  // identically, so both share field numbers and types.
  ASSERT_TRUE(same.ParseFromString(Encode(point)));
  EXPECT_EQ(same.start_point().x(), 1.0);
  EXPECT_EQ(same.end_point().yaw(), 1.0);
  EXPECT_EQ(Encode(same), Encode(point));

  // These messages encode to nothing when empty.
  EXPECT_EQ(Encode(robot_api_server::Segmentation()), "");
  EXPECT_EQ(Encode(robot_api_server::PolyPaths()), "");
  EXPECT_EQ(Encode(robot_api_server::TrashList()), "");
}

TEST(ApiCatalogue, TrashImageIsPackedWordsAndFloatsStayThirtyTwoBits) {
  robot_api_server::Trash trash;
  trash.mutable_image()->set_isbigendian(1);
  trash.mutable_image()->add_data(1);
  trash.mutable_image()->add_data(300);
  trash.set_x(1.0f);
  // Image: isBigendian varint, then data as one packed run; x as fixed32.
  EXPECT_EQ(Encode(trash),
            Bytes({0x0a, 0x07, 0x20, 0x01, 0x32, 0x03, 0x01, 0xac, 0x02, 0x15, 0, 0, 0x80, 0x3f}));

  // A float field alone encodes as a fixed32 value, not as a double.
  robot_api_server::EditLayout layout;
  layout.set_radius(1.0f);
  EXPECT_EQ(Encode(layout), Bytes({0x45, 0, 0, 0x80, 0x3f}));
}

TEST(ApiCatalogue, JsonNamesKeepTheirCapitals) {
  struct Case {
    const Descriptor* message;
    const char* field;
    const char* json;
  };
  // JSON names follow the protobuf rule: each underscore is dropped and the letter after it
  // upper-cased, while existing capitals stay, so HAIC_level becomes HAICLevel, disinfectant_mgL
  // becomes disinfectantMgL and g_id becomes gId; names without underscores are unchanged.
  const Case cases[] = {
      {robot_api_server::Polygon::descriptor(), "HAIC_level", "HAICLevel"},
      {robot_api_server::Polygon::descriptor(), "disinfectant_mgL", "disinfectantMgL"},
      {robot_api_server::Zone::descriptor(), "map_id_str", "mapIdStr"},
      {robot_api_server::Image::descriptor(), "isBigendian", "isBigendian"},
      {robot_api_server::MapMetaData::descriptor(), "PGM_location", "PGMLocation"},
      {robot_api_server::MapMetaData::descriptor(), "PBStream_location", "PBStreamLocation"},
      {robot_api_server::RobotStaticInfoReq::descriptor(), "g_id", "gId"},
      {robot_api_server::DoReq::descriptor(), "Gid", "Gid"},
      {robot_api_server::UploadOTAStatusReq::descriptor(), "OTA", "OTA"},
      {robot_api_server::ResourceDesc::descriptor(), "ResourceVersion", "ResourceVersion"},
      {robot_api_server::GetRobotInfosResp::descriptor(), "robotInfos", "robotInfos"},
      {robot_api_server::WatchEvent::descriptor(), "eventType", "eventType"},
      {robot_api_server::WatchEvent::descriptor(), "robot_id", "robotId"},
      {rosproxy::CurMapResp::descriptor(), "MapInfo", "MapInfo"},
      {rosproxy::TopicDataResp::descriptor(), "mapPGM", "mapPGM"},
      {rosproxy::CompleteMappingReq::descriptor(), "slamwork", "slamwork"},
  };
  for (const auto& c : cases) {
    // FindFieldByName takes the field name as declared, not its JSON name.
    const auto* field = c.message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.message->full_name() << "." << c.field;
    EXPECT_EQ(field->json_name(), c.json) << c.message->full_name();
  }
}

TEST(ApiCatalogue, EnumNamesMatchByExactCase) {
  robot_api_server::UploadRobotInfoReq info;
  info.set_robotid("r");
  info.set_devicestatus(robot_api_server::DeviceStatusTypeAuto_maintain);
  const std::string json = ToJson(info);
  // Fields print under their JSON names, RobotId keeping its capitals and deviceStatus
  // camel-cased, and the enum by its declared name; parsing the same JSON restores the value.
  EXPECT_EQ(json, R"({"RobotId":"r","deviceStatus":"DeviceStatusTypeAuto_maintain"})");
  robot_api_server::UploadRobotInfoReq back;
  EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &back).ok());
  EXPECT_EQ(back.devicestatus(), robot_api_server::DeviceStatusTypeAuto_maintain);
  // EnumText gives a declared value's name.
  EXPECT_EQ(teleop::EnumText(robot_api_server::DeviceStatusTypeUnknow), "DeviceStatusTypeUnknow");

  robot_api_server::Version version;
  version.set_arch(robot_api_server::arm64);
  version.set_status(robot_api_server::OK);
  EXPECT_EQ(ToJson(version), R"({"arch":"arm64","status":"OK"})");
  // `unknown` names an architecture and `Unknown` an update status; neither stands for the other.
  struct Wrong {
    const char* json;
    bool ok;
  };
  // Only the first input parses: JSON enum names must match by exact case, so Unknown is rejected
  // for arch, unknown for status, and ARM64 for arch.
  const Wrong inputs[] = {
      {R"({"arch":"unknown","status":"Unknown"})", true},
      {R"({"arch":"Unknown"})", false},
      {R"({"status":"unknown"})", false},
      {R"({"arch":"ARM64"})", false},
  };
  for (const auto& in : inputs) {
    robot_api_server::Version parsed;
    EXPECT_EQ(google::protobuf::util::JsonStringToMessage(in.json, &parsed).ok(), in.ok) << in.json;
  }
}

TEST(ApiCatalogue, GapsInNumbersLeaveUnknownFields) {
  // Expected field numbers, ascending; the gaps (8 in RobotStatusResp, 2 and 3 in Resource, 1 in
  // ListResourceResp and DataConf, 2 to 9 in TopicDataResp) are where the cases below put their
  // one unknown field.
  EXPECT_EQ(DeclaredNumbers(robot_api_server::RobotStatusResp::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11}));
  EXPECT_EQ(DeclaredNumbers(robot_api_server::Resource::descriptor()), (std::vector<int>{1, 4}));
  EXPECT_EQ(DeclaredNumbers(robot_api_server::ListResourceResp::descriptor()), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(DeclaredNumbers(rosproxy::TopicDataResp::descriptor()),
            (std::vector<int>{1, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(DeclaredNumbers(rosproxy::DataConf::descriptor()), (std::vector<int>{2, 3, 4}));

  struct Case {
    std::unique_ptr<Message> message;
    std::string wire;  // known fields first, then the one unknown field
  };
  // Each wire string puts the undeclared field last; parsing keeps it as an unknown field and
  // re-encoding writes it back after the known ones, so the bytes come back identical.
  Case cases[] = {
      // sub_status 2, task_map_id 3, then field 8.
      {std::make_unique<robot_api_server::RobotStatusResp>(), Bytes({0x38, 0x02, 0x48, 0x03, 0x40, 0x05})},
      // msg_pack "a", then field 2.
      {std::make_unique<robot_api_server::Resource>(), Bytes({0x22, 0x01, 'a', 0x12, 0x00})},
      // index 1, then field 1.
      {std::make_unique<robot_api_server::ListResourceResp>(), Bytes({0x18, 0x01, 0x08, 0x07})},
      // delay 1, then field 1.
      {std::make_unique<rosproxy::DataConf>(), Bytes({0x20, 0x01, 0x08, 0x01})},
      // topicName map, then field 5.
      {std::make_unique<rosproxy::TopicDataResp>(), Bytes({0x08, 0x02, 0x28, 0x01})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message->GetTypeName());
    ASSERT_TRUE(c.message->ParseFromString(c.wire));
    // Exactly one unknown field per message: the undeclared number and nothing else.
    EXPECT_EQ(c.message->GetReflection()->GetUnknownFields(*c.message).field_count(), 1);
    EXPECT_EQ(Encode(*c.message), c.wire);
  }
}

TEST(ApiCatalogue, RobotApiLayouts) {
  // Field 255: a two-byte key.
  robot_api_server::GenRobotInitConfigResp config;
  config.set_auth("a");
  EXPECT_EQ(Encode(config), Bytes({0xfa, 0x0f, 0x01, 'a'}));

  robot_api_server::CreateDeviceReq device;
  // The two version fields share the DeviceVersion oneof: setting robotversion changes the case
  // and clears stationversion, so the second encoding holds only the robot field.
  device.set_stationversion(corvel_base_station_manager::INTEGRATED_BASE_STATION_OLD_VERSION);
  EXPECT_EQ(Encode(device), Bytes({0x20, 0x00}));
  device.set_robotversion(device_info::ROBOT_VERSION_CORVEL_DONOT_USE);
  EXPECT_EQ(device.DeviceVersion_case(), robot_api_server::CreateDeviceReq::kRobotVersion);
  EXPECT_EQ(Encode(device), Bytes({0x18, 0x00}));
  robot_api_server::CreateDeviceReq back;
  // With both fields on the wire the later one wins, so the case becomes the station version and
  // robotversion() falls back to its enum's default, ROBOT_VERSION_CORVEL_DONOT_USE.
  ASSERT_TRUE(back.ParseFromString(Bytes({0x18, 0x00, 0x20, 0x01})));
  EXPECT_EQ(back.DeviceVersion_case(), robot_api_server::CreateDeviceReq::kStationVersion);
  EXPECT_EQ(back.stationversion(), corvel_base_station_manager::INTEGRATED_BASE_STATION_2024_930_VERSION);
  EXPECT_EQ(back.robotversion(), device_info::ROBOT_VERSION_CORVEL_DONOT_USE);

  // task_area is a float in one message and an int32 in the other.
  EXPECT_EQ(robot_api_server::CleanListData::descriptor()->FindFieldByName("task_area")->type(),
            google::protobuf::FieldDescriptor::TYPE_FLOAT);
  EXPECT_EQ(robot_api_server::APICleanInfoData::descriptor()->FindFieldByName("task_area")->type(),
            google::protobuf::FieldDescriptor::TYPE_INT32);
  EXPECT_EQ(Encode(robot_api_server::SetVersionResp()), "");
  // RobotInfo is only checked for existence.
  EXPECT_NE(DescriptorPool::generated_pool()->FindMessageTypeByName("robot_api_server.RobotInfo"), nullptr);
}

TEST(ApiCatalogue, RosProxyLayouts) {
  // No oneof: several data fields travel together, each at its own number.
  rosproxy::TopicDataResp data;
  data.set_topicname(rosproxy::map);
  data.mutable_robotpose()->set_x(1.0);
  data.mutable_mappcd()->set_map("m");
  EXPECT_EQ(Encode(data),
            Bytes({0x08, 0x02, 0x52, 0x09, 0x09, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0x7a, 0x03, 0x0a, 0x01, 'm'}));

  // origin is a repeated double, which proto3 encodes packed, followed by resolution as a single
  // double.
  rosproxy::DataConf conf;
  conf.add_origin(1.0);
  conf.set_resolution(0.5);
  EXPECT_EQ(Encode(conf),
            Bytes({0x12, 0x08, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0x19, 0, 0, 0, 0, 0, 0, 0xe0, 0x3f}));

  // Default instances return these values, so Running and unknown are the zero values of their
  // enums.
  EXPECT_EQ(rosproxy::RequireTopicResp().status(), rosproxy::Running);
  EXPECT_EQ(rosproxy::TopicStatusDataResp().topicname(), rosproxy::unknown);
  EXPECT_EQ(Encode(rosproxy::TopicDataReq()), "");
  EXPECT_EQ(Encode(rosproxy::TopicStatusDataReq()), "");

  const auto* pool = DescriptorPool::generated_pool();
  for (const char* name : {"rosproxy.GetBaseStationReq", "rosproxy.GetBaseStationResp",
                           "rosproxy.SetBaseStationReq", "rosproxy.SetBaseStationResp"}) {
    EXPECT_NE(pool->FindMessageTypeByName(name), nullptr) << name;
  }
  // StreamCMD is only checked for existence.
  ASSERT_NE(pool->FindEnumTypeByName("rosproxy.StreamCMD"), nullptr);
  // TopicName declares 19 values; adding or removing one fails here.
  EXPECT_EQ(rosproxy::TopicName_descriptor()->value_count(), 19);
  EXPECT_EQ(teleop::EnumText(rosproxy::Not_Ready), "Not_Ready");
  // The robot-side lift ids, not the cloud lift system's.
  EXPECT_EQ(rosproxy::GetLiftConfigResp::descriptor()->FindFieldByName("id")->enum_type()->full_name(),
            "lift_system.LiftSystemId");
}

TEST(ApiCatalogue, ChangeEventKeepsUndeclaredNumbers) {
  robot_api_server::WatchEvent event;
  event.set_seq(1);
  // 9 is outside EventType's declared values; it is set by cast to check that it survives the
  // round trip.
  event.set_eventtype(static_cast<robot_api_server::EventType>(9));
  event.set_action(robot_api_server::ActionDelete);
  event.set_uuid("u");
  const std::string wire = Encode(event);
  EXPECT_EQ(wire, Bytes({0x08, 0x01, 0x10, 0x09, 0x20, 0x03, 0x3a, 0x01, 'u'}));
  robot_api_server::WatchEvent back;
  ASSERT_TRUE(back.ParseFromString(wire));
  // EnumText falls back to the number's text for an undeclared value.
  EXPECT_EQ(teleop::EnumText(back.eventtype()), "9");
  EXPECT_EQ(teleop::EnumText(back.action()), "ActionDelete");
  // The undeclared value re-encodes to the same bytes.
  EXPECT_EQ(Encode(back), wire);
  // The JSON printer writes seq as a string, as it does for 64-bit integers, the undeclared
  // eventType as a bare number, and action by name.
  EXPECT_EQ(ToJson(back), R"({"seq":"1","eventType":9,"action":"ActionDelete","uuid":"u"})");
}

using Kind = std::tuple<bool, bool>;  // client streaming, server streaming

TEST(ApiCatalogue, ServicePathsKindsAndVersions) {
  struct Case {
    const char* method;
    const char* path;
    const char* request;
    const char* response;
    Kind kind;
  };
  const Kind unary{false, false};
  // Each method is found by its full name; its gRPC path, built as slash, service full name,
  // slash, method name, must equal the expected path exactly as spelled, along with the request
  // and response types and the streaming kind.
  const Case cases[] = {
      {"robot_api_server.RobotApiServer.UpsertTaskRecord",
       "/robot_api_server.RobotApiServer/UpsertTaskRecord", "robot_api_server.UpsertTaskRecordReq",
       "robot_api_server.UpsertTaskRecordResp", unary},
      {"robot_api_server.RobotApiServer.AvailableBaseStation",
       "/robot_api_server.RobotApiServer/AvailableBaseStation",
       "corvel_base_station_cloud.AvailableBaseStationReq",
       "corvel_base_station_cloud.AvailableBaseStationRsp", unary},
      {"robot_api_server.RobotApiServer.RobotStatusTopic",
       "/robot_api_server.RobotApiServer/RobotStatusTopic", "robot_api_server.RobotTopicReq",
       "robot_api_server.RobotTopicResp", Kind{true, true}},
      {"robot_api_server.RobotApiServer.GetResources", "/robot_api_server.RobotApiServer/GetResources",
       "robot_api_server.ListResourceReq", "robot_api_server.ListResourceResp", Kind{false, true}},
      {"robot_api_server.RobotApiServer.UploadWorkMap", "/robot_api_server.RobotApiServer/UploadWorkMap",
       "robot_api_server.UploadworkMapReq", "robot_api_server.UploadworkMapResp", unary},
      {"robot_api_server.RobotApiServer.CreateDeviceBoardAssociation",
       "/robot_api_server.RobotApiServer/CreateDeviceBoardAssociation",
       "robot_api_server.CreateDeviceBoardsAssociationReq", "google.protobuf.Empty", unary},
      {"robot_api_server.CorvelCanalServer.StartWatchEvent",
       "/robot_api_server.CorvelCanalServer/StartWatchEvent", "robot_api_server.WatchACK",
       "robot_api_server.WatchEvent", Kind{true, true}},
      {"rosproxy.RobotProxy.GetVersion", "/rosproxy.RobotProxy/GetVersion", "google.protobuf.Empty",
       "utils.ServiceVersion", unary},
      {"rosproxy.RobotProxy.TopicData", "/rosproxy.RobotProxy/TopicData", "rosproxy.TopicDataReq",
       "rosproxy.TopicDataResp", Kind{true, true}},
      {"rosproxy.RobotProxy.TeleControl", "/rosproxy.RobotProxy/TeleControl", "rosproxy.TeleControlReq",
       "rosproxy.TeleControlResp", Kind{true, false}},
      {"rosproxy.RobotProxy.StartTeleControl", "/rosproxy.RobotProxy/StartTeleControl",
       "rosproxy.StartTelecontrolReq", "rosproxy.StartTelecontrolResp", unary},
      {"rosproxy.RobotProxy.StopTelecontrol", "/rosproxy.RobotProxy/StopTelecontrol",
       "rosproxy.StopTelecontrolReq", "rosproxy.StopTelecontrolResp", unary},
      {"rosproxy.RobotProxy.GetFSMStatus", "/rosproxy.RobotProxy/GetFSMStatus", "rosproxy.FsmStatusReq",
       "rosproxy.FsmStatusResp", unary},
      {"rosproxy.RobotProxy.CompartmentMappingisCompelete",
       "/rosproxy.RobotProxy/CompartmentMappingisCompelete", "rosproxy.CompartmentMappingIsCompleteReq",
       "rosproxy.CompartmentMappingIsCompleteResp", unary},
      {"rosproxy.RobotProxy.CloudLockWheel", "/rosproxy.RobotProxy/CloudLockWheel",
       "rosproxy.CloudLockWheelReq", "google.protobuf.Empty", unary},
  };
  const auto* pool = DescriptorPool::generated_pool();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    const auto* method = pool->FindMethodByName(c.method);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ("/" + method->service()->full_name() + "/" + method->name(), c.path);
    EXPECT_EQ(method->input_type()->full_name(), c.request);
    EXPECT_EQ(method->output_type()->full_name(), c.response);
    // Kind is built from the two streaming flags in the tuple's order, client first.
    EXPECT_EQ(Kind(method->client_streaming(), method->server_streaming()), c.kind);
  }
  // Paths spelled after the request messages reach nothing.
  EXPECT_EQ(pool->FindMethodByName("rosproxy.RobotProxy.CompartmentMappingIsComplete"), nullptr);
  EXPECT_EQ(pool->FindMethodByName("rosproxy.RobotProxy.StartTelecontrol"), nullptr);
  EXPECT_EQ(pool->FindMethodByName("robot_api_server.RobotApiServer.CreateDeviceBoardsAssociation"), nullptr);

  // Per-service totals: the method count and how many methods are bidirectional, client-streaming
  // only or server-streaming only; unary methods make up the rest.
  struct Service {
    const char* name;
    int methods;
    int bidi;
    int client_streams;
    int server_streams;
    const char* version;  // nullptr: no service options at all
  };
  const Service services[] = {
      {"robot_api_server.RobotApiServer", 39, 1, 0, 1, nullptr},
      {"robot_api_server.CorvelCanalServer", 1, 1, 0, 0, nullptr},
      {"rosproxy.RobotProxy", 50, 2, 1, 0, "20250904101500"},
  };
  for (const auto& s : services) {
    SCOPED_TRACE(s.name);
    const auto* service = pool->FindServiceByName(s.name);
    ASSERT_NE(service, nullptr);
    // ASSERT stops this service's case before counting when the method count differs.
    ASSERT_EQ(service->method_count(), s.methods);
    int bidi = 0, client = 0, server = 0;
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* m = service->method(i);
      // Each bool adds 0 or 1, so each line counts one streaming kind.
      bidi += m->client_streaming() && m->server_streaming();
      client += m->client_streaming() && !m->server_streaming();
      server += !m->client_streaming() && m->server_streaming();
    }
    EXPECT_EQ(std::tie(bidi, client, server), std::tie(s.bidi, s.client_streams, s.server_streams));
    // A service without a version must have no options at all; otherwise the service_version
    // extension must hold the expected string.
    if (s.version == nullptr) {
      EXPECT_EQ(service->options().ByteSizeLong(), 0u);
    } else {
      EXPECT_EQ(service->options().GetExtension(utils::service_version), s.version);
    }
  }
}

TEST(ApiCatalogue, HttpRulesAreVerbAndPathOnly) {
  struct Route {
    std::string method;
    std::string verb;
    std::string path;
    // Defaulted equality lets the route vectors be compared member by member.
    bool operator==(const Route&) const = default;
  };
  // Routes in the order they are collected: the services in the list below, their methods in
  // declaration order.
  const std::vector<Route> want = {
      {"GetRobotList", "GET", "/api/v1/server/robot/list"},
      {"GetDefaultRobot", "GET", "/api/v1/server/robot/default"},
      {"GetRobotInfo", "GET", "/api/v1/server/robot/info"},
      {"GetRobotStatus", "GET", "/api/v1/server/robot/status"},
      {"GetCurMapPGM", "GET", "/api/v1/server/robot/get_cur_map"},
      {"GetMapPGM", "GET", "/api/v1/server/robot/get_map"},
      {"GetCurTaskPaths", "GET", "/api/v1/server/robot/get_cur_task_paths"},
      {"LoginRobot", "GET", "/api/v1/server/robot/login"},
      {"GetCleanSum", "GET", "/api/v1/server/robot/clean_sum"},
      {"GetCleanInfo", "GET", "/api/v1/server/robot/clean_info"},
      {"GetTaskRecordInfo", "GET", "/api/v1/server/robot/task_info"},
      {"DoAction", "POST", "/api/v1/server/robot/do"},
      {"GetCleanList", "GET", "/api/v1/server/robot/clean_list"},
      {"RobotStatusTopic", "GET", "/api/v1/server/robot/robot_topic"},
      {"GetTrashList", "GET", "/api/v1/server/robot/waste_list"},
  };
  std::vector<Route> got;
  // service(0) of each message's file: the first service declared in the file that holds the
  // message.
  std::vector<const google::protobuf::ServiceDescriptor*> services = {
      robot_api_server::CleanMode::descriptor()->file()->service(0),
      robot_api_server::WatchEvent::descriptor()->file()->service(0),
      rosproxy::MapPGM::descriptor()->file()->service(0),
  };
  for (const auto* service : services) {
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      const auto& options = method->options();
      // A method without an HTTP rule must carry no options at all.
      if (!options.HasExtension(google::api::http)) {
        EXPECT_EQ(options.ByteSizeLong(), 0u) << method->full_name();
        continue;
      }
      const auto& rule = options.GetExtension(google::api::http);
      // Only GET and POST patterns are expected; the route records whichever of the two is set.
      ASSERT_TRUE(rule.has_get() || rule.has_post()) << method->full_name();
      got.push_back(
          {method->name(), rule.has_get() ? "GET" : "POST", rule.has_get() ? rule.get() : rule.post()});
      // No body, response body, selector or further bindings.
      google::api::HttpRule bare = rule;
      // clear_pattern removes the get or post member, so any size left means the rule holds more
      // than a verb and path.
      bare.clear_pattern();
      EXPECT_EQ(bare.ByteSizeLong(), 0u) << method->full_name();
    }
  }
  // The collected routes must match exactly and in order, so an added, removed or moved route
  // fails.
  EXPECT_EQ(got, want);
}

}  // namespace
