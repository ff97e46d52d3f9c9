/*
 * Checks the cloud-side protobuf schemas as they are registered in the generated descriptor pool,
 * and how their messages behave on the wire and in JSON. The descriptor tests look files,
 * services, methods and types up by full name and compare imports, counts, options, streaming
 * flags and request paths against fixed tables. The behaviour tests build messages through the
 * generated classes and compare their encodings with hand-written byte strings from the shared
 * Encode and Bytes helpers. Enum spellings go through teleop::EnumText. No test changes state that
 * another test reads, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>

#include <string>
#include <vector>

#include "cloud/config_manage.pb.h"
#include "cloud/coverageplanninng.pb.h"
#include "cloud/cron_service.pb.h"
#include "cloud/deploy.pb.h"
#include "cloud/lift_system_cloud.pb.h"
#include "cloud/meta_backend.pb.h"
#include "cloud/ota_server.pb.h"
#include "cloud/permission.pb.h"
#include "cloud/robot_ota.pb.h"
#include "cloud/robot_pty.pb.h"
#include "cloud/robot_tunnel.pb.h"
#include "cloud/s3_server.pb.h"
#include "cloud/task_manage.pb.h"
#include "registry/enum_text.h"
#include "robot/lift_system.pb.h"
#include "utils/address.pb.h"
#include "utils/service_version.pb.h"

#include "registry/wire.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

using teleop::testing::Bytes;
using teleop::testing::DeclaredNumbers;
using teleop::testing::Encode;

// Holds every descriptor whose generated code is linked into this binary; FindFileByName and the
// other lookups below return nullptr for a name not registered there.
const DescriptorPool* Pool() { return DescriptorPool::generated_pool(); }

// Uses default JSON options, so fields at their zero value are left out and names follow each
// field's json_name; a failed conversion is recorded as a test failure, and the string is returned
// either way.
std::string Json(const google::protobuf::Message& m) {
  std::string out;
  EXPECT_TRUE(google::protobuf::util::MessageToJsonString(m, &out).ok());
  return out;
}

// Every service of these files with its service_version (nullptr: none).
struct ServiceCase {
  // Fully qualified as package.Service, which is what FindServiceByName expects.
  const char* service;
  // Compared as exact text against the utils.service_version option; nullptr means the option must
  // be absent, which is not the same as set to an empty string.
  const char* version;
};
// One entry per service across the checked files; a service missing from the pool stops the
// version test at that entry.
const ServiceCase kServices[] = {
    {"robot_tunnel.RobotService", nullptr},
    {"robot_pty.PtyService", "20240129212000"},
    {"robot_record.RobotRecordService", nullptr},
    {"robot_trigger.RobotTriggerService", "20240314212000"},
    {"robot_config_manage.RobotConfigManageService", "20240322102000"},
    {"robot_calibration_manage.RobotCalibrationManageService", "20241101120820"},
    {"robot_data_sync.DataSyncService", nullptr},
    {"robot_ota.RobotOTAService", "20240226192000"},
    {"robot_ota_server.RobotOtaServer", nullptr},
    {"task_manage.TaskManage", nullptr},
    {"deploy.RunnerToJumpService", nullptr},
    {"deploy.JumpToCloudService", nullptr},
    {"deploy.RunnerToAptlyService", nullptr},
    {"deploy.GitContentService", nullptr},
    {"img_handle.image_handle", nullptr},
    {"coverageplanning.Coverage", nullptr},
    {"live_control.LiveControl", nullptr},
    {"live_manage.LiveManage", "20250522212000"},
    {"lift_system_cloud.LifySystemService", nullptr},
    {"meta_backend.MetaService", nullptr},
    {"robot_upload_data.RobotUploadDataService", "20240228142000"},
    {"s3_server.S3Server", nullptr},
    {"action_backend.ActionBackend", nullptr},
    {"crond_service.CronService", nullptr},
    {"config_manage.ConfigManageService", nullptr},
    {"ota_server.OtaServer", nullptr},
    {"permission_service.PermissionService", "20240314110000"},
};

TEST(CloudCatalogue, FilesHaveTheirPackageImportsAndTopLevelCounts) {
  struct Case {
    const char* path;
    const char* package;
    int messages;
    int enums;
    int services;
    std::vector<std::string> imports;
    bool go_package;  // the language package option is the file's only option
  };
  // Each imports list below must match the file's dependencies in declared order, because the
  // comparison is between vectors, not sets.
  const std::string empty = "google/protobuf/empty.proto";
  const std::string ts = "google/protobuf/timestamp.proto";
  const std::string dur = "google/protobuf/duration.proto";
  const std::string uuid = "utils/uuid.proto";
  const std::string ver = "utils/service_version.proto";
  const Case cases[] = {
      {"utils/address.proto", "utils", 4, 0, 0, {}, false},
      {"cloud/robot_tunnel.proto", "robot_tunnel", 10, 0, 1, {empty, ts, "utils/address.proto", uuid}, false},
      {"cloud/robot_pty.proto", "robot_pty", 8, 1, 1, {ts, empty, ver, uuid}, false},
      {"cloud/robot_record.proto", "robot_record", 2, 0, 1, {}, false},
      {"cloud/robot_trigger.proto", "robot_trigger", 0, 0, 1, {empty, ver}, false},
      {"cloud/robot_config_manage.proto", "robot_config_manage", 0, 0, 1, {empty, ver}, false},
      {"cloud/robot_calibration_manage.proto", "robot_calibration_manage", 0, 0, 1, {empty, ver}, false},
      {"cloud/robot_data_sync.proto",
       "robot_data_sync",
       2,
       0,
       1,
       {empty, uuid, "cloud/device_info.proto"},
       false},
      {"cloud/robot_ota.proto", "robot_ota", 2, 0, 1, {empty, ver, "cloud/robot_ota_server.proto"}, false},
      {"cloud/robot_ota_server.proto", "robot_ota_server", 6, 3, 1, {}, false},
      {"cloud/task_manage.proto",
       "task_manage",
       7,
       2,
       1,
       {"robot/pose.proto", "robot/task_center.proto", dur, ts},
       true},
      {"cloud/deploy.proto", "deploy", 4, 2, 4, {empty}, true},
      {"cloud/pgm_process.proto",
       "img_handle",
       4,
       0,
       1,
       {"cloud/map_types.proto", "robot/pose.proto"},
       false},
      {"cloud/coverageplanninng.proto", "coverageplanning", 9, 0, 1, {}, false},
      {"cloud/live_control.proto", "live_control", 6, 0, 1, {uuid, dur}, false},
      {"cloud/live_manage.proto", "live_manage", 4, 0, 1, {uuid, empty, ver}, false},
      {"cloud/lift_system_cloud.proto", "lift_system_cloud", 27, 5, 1, {"robot/pose.proto"}, false},
      {"cloud/meta_backend.proto", "meta_backend", 18, 1, 1, {ts, uuid}, true},
      {"cloud/robot_upload_data.proto",
       "robot_upload_data",
       2,
       0,
       1,
       {empty, "cloud/meta_backend.proto", uuid, ver},
       true},
      {"cloud/s3_server.proto", "s3_server", 4, 1, 1, {}, true},
      {"cloud/action_backend.proto", "action_backend", 8, 0, 1, {"robot/task_center.proto"}, true},
      {"cloud/cron_service.proto", "crond_service", 15, 0, 1, {}, true},
      {"cloud/config_manage.proto", "config_manage", 42, 0, 1, {ts, uuid}, true},
      {"cloud/ota_server.proto", "ota_server", 35, 2, 1, {}, true},
      {"cloud/permission.proto",
       "permission_service",
       16,
       0,
       1,
       {uuid, ver, "google/rpc/status.proto"},
       true},
  };
  // The first ASSERT failure returns from the whole test, so the cases after a missing file are
  // not checked.
  for (const auto& c : cases) {
    // Tags every failure inside this iteration with the file path.
    SCOPED_TRACE(c.path);
    const auto* file = Pool()->FindFileByName(c.path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), c.package);
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(file->message_type_count(), c.messages);
    EXPECT_EQ(file->enum_type_count(), c.enums);
    EXPECT_EQ(file->service_count(), c.services);
    // The files use the service_version extension but none of them declares a top-level extension
    // of its own.
    EXPECT_EQ(file->extension_count(), 0);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, c.imports);
    // Copying the options and clearing go_package leaves an empty message only when no other file
    // option is set; a size of 0 proves that, and ShortDebugString prints whatever is left.
    google::protobuf::FileOptions others = file->options();
    EXPECT_EQ(others.has_go_package(), c.go_package);
    others.clear_go_package();
    EXPECT_EQ(others.ByteSizeLong(), 0u) << others.ShortDebugString();
  }
}

// Checks each service's version option and that its methods carry no options and do not stream,
// apart from one method.
TEST(CloudCatalogue, ServicesAreUnaryDeclarationsWithTheirVersions) {
  for (const auto& c : kServices) {
    SCOPED_TRACE(c.service);
    const auto* service = Pool()->FindServiceByName(c.service);
    ASSERT_NE(service, nullptr);
    // A service without a version must not carry the extension at all.
    if (c.version == nullptr) {
      EXPECT_FALSE(service->options().HasExtension(utils::service_version));
    } else {
      // GetExtension returns a std::string, so it is compared with the const char* by content.
      EXPECT_EQ(service->options().GetExtension(utils::service_version), c.version);
    }
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* method = service->method(i);
      // No HTTP rule or any other method option anywhere in these files.
      EXPECT_EQ(method->options().ByteSizeLong(), 0u) << method->name();
      // AttachSession is the only method expected to stream, and it must do so in both directions;
      // every other method must be plain unary.
      const bool stream = method->full_name() == "robot_pty.PtyService.AttachSession";
      EXPECT_EQ(method->client_streaming(), stream) << method->name();
      EXPECT_EQ(method->server_streaming(), stream) << method->name();
    }
  }
}

// Rebuilds each method's gRPC request path and checks that the letters are exactly as declared,
// including lower-case first letters and unusual spellings.
TEST(CloudCatalogue, MethodPathsKeepTheirLetters) {
  struct Case {
    const char* service;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"robot_pty.PtyService",
       {"/robot_pty.PtyService/GetVersion", "/robot_pty.PtyService/CreateSession",
        "/robot_pty.PtyService/AttachSession", "/robot_pty.PtyService/ListSessions",
        "/robot_pty.PtyService/CloseSession"}},
      {"img_handle.image_handle",
       {"/img_handle.image_handle/pgm_process", "/img_handle.image_handle/LiftDetect"}},
      {"coverageplanning.Coverage",
       {"/coverageplanning.Coverage/getRoomSegmentation", "/coverageplanning.Coverage/getRoomExploration"}},
      {"meta_backend.MetaService",
       {"/meta_backend.MetaService/FinishUplod", "/meta_backend.MetaService/PrepareUpload",
        "/meta_backend.MetaService/ListObj", "/meta_backend.MetaService/HeadMeta",
        "/meta_backend.MetaService/GetObj", "/meta_backend.MetaService/ListS3Servers",
        "/meta_backend.MetaService/UpdateState", "/meta_backend.MetaService/ListObjWithRangeTime"}},
      {"crond_service.CronService",
       {"/crond_service.CronService/CreateCronTask", "/crond_service.CronService/UpdateCronTask",
        "/crond_service.CronService/ReadCronTasks", "/crond_service.CronService/ReadCronTaskDetail",
        "/crond_service.CronService/DelCronTask", "/crond_service.CronService/CreateRepeatTest",
        "/crond_service.CronService/DelRepeatTest"}},
      {"lift_system_cloud.LifySystemService",
       {"/lift_system_cloud.LifySystemService/GetTakeLiftWaitPoint",
        "/lift_system_cloud.LifySystemService/GetLift", "/lift_system_cloud.LifySystemService/OrderLift",
        "/lift_system_cloud.LifySystemService/GetLiftArrivedInfo",
        "/lift_system_cloud.LifySystemService/OperateLiftDoor",
        "/lift_system_cloud.LifySystemService/EndTakeLift",
        "/lift_system_cloud.LifySystemService/GetLiftDeviceInfo",
        "/lift_system_cloud.LifySystemService/ContinueUseLiftWaitPoint",
        "/lift_system_cloud.LifySystemService/ContinueUseLift",
        "/lift_system_cloud.LifySystemService/AbandonLiftWaitPoint",
        "/lift_system_cloud.LifySystemService/AbandonLift"}},
  };
  for (const auto& c : cases) {
    const auto* service = Pool()->FindServiceByName(c.service);
    ASSERT_NE(service, nullptr) << c.service;
    std::vector<std::string> paths;
    for (int i = 0; i < service->method_count(); ++i) {
      // Path format is "/<package>.<Service>/<Method>", for example
      // "/coverageplanning.Coverage/getRoomSegmentation", which keeps the lower-case g.
      paths.push_back("/" + service->full_name() + "/" + service->method(i)->name());
    }
    // Vector equality also checks declaration order and that no method is missing or extra.
    EXPECT_EQ(paths, c.paths);
  }
  // A path built from the file name instead of the package names no method.
  EXPECT_EQ(Pool()->FindServiceByName("cron_service.CronService"), nullptr);

  // Bare identifiers in, bare status out.
  const auto* permission = Pool()->FindServiceByName("permission_service.PermissionService");
  ASSERT_NE(permission, nullptr);
  EXPECT_EQ(permission->FindMethodByName("GetVersion"), nullptr);
  // Each comparison adds 1 when true and 0 otherwise, so a method may count toward both totals.
  int uuid_in = 0, status_out = 0;
  for (int i = 0; i < permission->method_count(); ++i) {
    uuid_in += permission->method(i)->input_type()->full_name() == "utils.UUID";
    status_out += permission->method(i)->output_type()->full_name() == "google.rpc.Status";
  }
  // Six methods take a bare utils.UUID as their whole request and nine return a bare
  // google.rpc.Status as their whole response.
  EXPECT_EQ(uuid_in, 6);
  EXPECT_EQ(status_out, 9);
  // Types from other packages and files.
  const auto* ota = Pool()->FindMessageTypeByName("robot_ota.OperationOTAResp");
  ASSERT_NE(ota, nullptr);
  // field(0) is the first declared field; its enum type belongs to package robot_ota_server, which
  // is reached through the import of cloud/robot_ota_server.proto.
  EXPECT_EQ(ota->field(0)->enum_type()->full_name(), "robot_ota_server.InstallRetCode");
  const auto* lift = Pool()->FindMessageTypeByName("img_handle.LiftDetectReq");
  ASSERT_NE(lift, nullptr);
  // The field's message type comes from package robot_api_server, not from img_handle, which
  // declares the request.
  EXPECT_EQ(lift->FindFieldByName("take_lift_point")->message_type()->full_name(),
            "robot_api_server.LiftPoint");
  EXPECT_TRUE(lift->FindFieldByName("rectangle")->is_repeated());
}

// Shows that field order on the wire follows field numbers, not declaration order, and that
// deprecated and capitalised fields still behave normally.
TEST(CloudCatalogue, TunnelIdIsDeclaredFirstAndEncodedLast) {
  // The expected list puts 6 first because id is declared before fields 1 to 5.
  EXPECT_EQ(DeclaredNumbers(robot_tunnel::Tunnel::descriptor()), (std::vector<int>{6, 1, 2, 3, 4, 5}));
  robot_tunnel::Tunnel tunnel;
  tunnel.mutable_id()->set_uuid("\x01");
  tunnel.mutable_peer()->set_port(7);
  // Peer comes first as field 1 (0x0a, length 2, holding port 7 as 0x10 0x07); id comes last as
  // field 6, tag 6<<3|2 = 0x32, wrapping the one-byte uuid as 0x0a 0x01 0x01.
  EXPECT_EQ(Encode(tunnel), Bytes({0x0a, 0x02, 0x10, 0x07, 0x32, 0x03, 0x0a, 0x01, 0x01}));

  // The deprecated list still decodes like any other field.
  const auto* services = robot_tunnel::Robot::descriptor()->FindFieldByName("services");
  ASSERT_NE(services, nullptr);
  EXPECT_TRUE(services->options().deprecated());
  robot_tunnel::Robot robot;
  // 0x12 is field 2, length-delimited, so this is one services entry whose inner field 1 holds
  // "s".
  ASSERT_TRUE(robot.ParseFromString(Bytes({0x12, 0x03, 0x0a, 0x01, 's'})));
  const auto* reflection = robot.GetReflection();
  ASSERT_EQ(reflection->FieldSize(robot, services), 1);
  // Reads through reflection instead of the generated accessor; the cast is needed because
  // GetRepeatedMessage returns the base Message type.
  EXPECT_EQ(static_cast<const robot_tunnel::ServiceDesc&>(reflection->GetRepeatedMessage(robot, services, 0))
                .name(),
            "s");

  robot_tunnel::StreamDesc stream;
  stream.set_serverstreams(true);
  stream.set_input("in");
  // The JSON name keeps the declared capitals ServerStreams, while input stays lower-case.
  EXPECT_EQ(Json(stream), R"({"ServerStreams":true,"input":"in"})");
}

// Covers oneof replacement and the rule that a set oneof member is written even at its zero value.
TEST(CloudCatalogue, OneofMembersReplaceEachOther) {
  utils::Address address;
  // With no member set, the case is ADDRESS_NOT_SET and nothing is encoded.
  EXPECT_EQ(address.address_case(), utils::Address::ADDRESS_NOT_SET);
  EXPECT_EQ(Encode(address), "");
  address.mutable_v4()->set_ip("\x7f\x00\x00\x01");
  // Setting v6 clears v4, so the ip written just before never reaches the wire.
  address.mutable_v6()->set_zone("eth0");
  EXPECT_EQ(address.address_case(), utils::Address::kV6);
  // 0x12 0x06 is field 2 (v6) with six bytes, which hold 0x12 0x04 for the zone "eth0".
  EXPECT_EQ(Encode(address), Bytes({0x12, 0x06, 0x12, 0x04, 'e', 't', 'h', '0'}));

  // The kind sits outside the oneof: an ERROR without payload is empty, a SUCCESS payload is not.
  robot_pty::PtyMsg msg;
  EXPECT_EQ(Encode(msg), "");
  msg.set_error(robot_pty::SUCCESS);
  // error is field 2 and SUCCESS encodes as 0, yet it is still written because it is a set oneof
  // member.
  EXPECT_EQ(Encode(msg), Bytes({0x10, 0x00}));
  msg.set_type(robot_pty::PtyMsg::DATA);
  msg.set_data("");
  EXPECT_EQ(msg.msg_case(), robot_pty::PtyMsg::kData);
  // type is field 1 holding 5 for DATA; data is field 4 (0x22) and replaces error in the oneof,
  // and its empty string is still written, as length 0.
  EXPECT_EQ(Encode(msg), Bytes({0x08, 0x05, 0x22, 0x00}));

  lift_system_cloud::LiftConfig config;
  config.set_lift_system(lift_system_cloud::BEIJIAXIN);
  // lift_system is field 1 with value 2; the other fields are unset and not written.
  EXPECT_EQ(Encode(config), Bytes({0x08, 0x02}));
  config.mutable_wl_config()->set_wl_url("u");
  config.mutable_bjx_config()->set_bjx_version("v");
  EXPECT_FALSE(config.has_wl_config());
  // bjx_config replaced wl_config; 0x1a 0x03 is field 3 with three bytes, which hold bjx_version
  // as inner field 3 (0x1a 0x01 'v').
  EXPECT_EQ(Encode(config), Bytes({0x08, 0x02, 0x1a, 0x03, 0x1a, 0x01, 'v'}));
}

// Map entries on the wire are small messages, with the key in entry field 1 and the value in entry
// field 2.
TEST(CloudCatalogue, MapEntriesKeepTheLaterValue) {
  // envs {"k": "a"}, envs {"k": "b"}
  robot_pty::CreateSessionsRequest request;
  // Each 0x0a 0x06 starts one envs entry of six bytes: key 'k', then the value.
  ASSERT_TRUE(request.ParseFromString(Bytes({0x0a, 0x06, 0x0a, 0x01, 'k', 0x12, 0x01, 'a',  //
                                             0x0a, 0x06, 0x0a, 0x01, 'k', 0x12, 0x01, 'b'})));
  ASSERT_EQ(request.envs().size(), 1u);
  // With a duplicate key the parser keeps the entry that comes later on the wire.
  EXPECT_EQ(request.envs().at("k"), "b");

  // versions {"x": {version "1"}}, configs {"x": "c"}: one key in both maps.
  config_manage::GetConfigsResponse configs;
  // The first entry belongs to versions (field 1), and its value message carries version as field
  // 2; the second, 0x12 0x06, belongs to configs (field 2).
  ASSERT_TRUE(configs.ParseFromString(Bytes({0x0a, 0x08, 0x0a, 0x01, 'x', 0x12, 0x03, 0x12, 0x01, '1',  //
                                             0x12, 0x06, 0x0a, 0x01, 'x', 0x12, 0x01, 'c'})));
  EXPECT_EQ(configs.versions().at("x").version(), "1");
  // The two maps keep separate key spaces, so "x" resolves independently in each.
  EXPECT_EQ(configs.configs().at("x"), "c");

  meta_backend::ListS3ServersResponse servers;
  (*servers.mutable_s3servers())["s"].set_bucket("b");
  // Entry key "s" is followed by a value message of three bytes, whose bucket is field 4 (tag
  // 0x22).
  EXPECT_EQ(Encode(servers), Bytes({0x0a, 0x08, 0x0a, 0x01, 's', 0x12, 0x03, 0x22, 0x01, 'b'}));
}

// Values and field numbers that the schema does not name are kept through a parse and re-encode.
TEST(CloudCatalogue, UndeclaredNumbersSurvive) {
  // S3typeTemp is 255: a two-byte varint.
  s3_server::S3UploadFileRequest upload;
  upload.set_type(s3_server::S3typeTemp);
  // Field 2 varint: 255 needs two bytes, the low seven bits 0x7f with the continuation bit (0xff),
  // then 0x01.
  EXPECT_EQ(Encode(upload), Bytes({0x10, 0xff, 0x01}));
  // 3 has no name in S3Type; proto3 enums accept it and keep the number.
  upload.set_type(static_cast<s3_server::S3Type>(3));
  s3_server::S3UploadFileRequest back;
  ASSERT_TRUE(back.ParseFromString(Encode(upload)));
  // The test expects EnumText to print the bare number for a value that has no name.
  EXPECT_EQ(teleop::EnumText(back.type()), "3");
  EXPECT_EQ(Encode(back), Bytes({0x10, 0x03}));

  // Number 7 is skipped in the planning request; a field 7 stays unknown and is passed on.
  EXPECT_EQ(DeclaredNumbers(coverageplanning::CovPathRequest::descriptor()),
            (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
  // 0x42 is field 8 with one byte, "m", which is read into map_key; 0x38 0x01 is field 7, varint
  // 1, which no declared field takes.
  const std::string wire = Bytes({0x42, 0x01, 'm', 0x38, 0x01});
  coverageplanning::CovPathRequest plan;
  ASSERT_TRUE(plan.ParseFromString(wire));
  EXPECT_EQ(plan.map_key(), "m");
  EXPECT_FALSE(plan.has_map());
  // Known fields are written first and the kept unknown field 7 after them, which here reproduces
  // the input bytes exactly.
  EXPECT_EQ(Encode(plan), wire);

  // A scheduled task read as a repeat test keeps only Desc, Zone and RobotID by name.
  crond_service::CreateCronTaskReq task;
  task.set_name("n");
  task.set_desc("d");
  task.set_zone("z");
  task.set_robotid("r");
  crond_service::CreateRepeatTestReq repeat;
  // Parsing goes by field number, not name: desc, zone and robotid share numbers with the
  // repeat-test request, and the one remaining value, name, lands in the unknown fields.
  ASSERT_TRUE(repeat.ParseFromString(Encode(task)));
  EXPECT_EQ(repeat.desc(), "d");
  EXPECT_EQ(repeat.zone(), "z");
  EXPECT_EQ(repeat.robotid(), "r");
  EXPECT_EQ(repeat.GetReflection()->GetUnknownFields(repeat).field_count(), 1);
  crond_service::CreateCronTaskReq four;
  // 0x20 0x09 is field 4, varint 9; the cron request keeps it as one unknown field and writes it
  // back unchanged.
  ASSERT_TRUE(four.ParseFromString(Bytes({0x20, 0x09})));
  EXPECT_EQ(four.GetReflection()->GetUnknownFields(four).field_count(), 1);
  EXPECT_EQ(Encode(four), Bytes({0x20, 0x09}));
}

// proto3 scalars and enums at their zero value are not written, which is why different messages
// can encode to nothing.
TEST(CloudCatalogue, ZeroValuesAreNotWritten) {
  ota_server::RobotUpgradeReq begin;
  begin.set_upgrade_uuid("u");
  // upgrade_uuid is field 2 (0x12), and it is the only field written.
  EXPECT_EQ(Encode(begin), Bytes({0x12, 0x01, 'u'}));
  // Every shared field has another number in the history record.
  ota_server::UpgradeHistory history;
  // The history record reads the same bytes as robot_uuid, because it uses field 2 for that field.
  ASSERT_TRUE(history.ParseFromString(Encode(begin)));
  EXPECT_EQ(history.upgrade_uuid(), "");
  EXPECT_EQ(history.robot_uuid(), "u");

  ota_server::Module body;
  body.set_type(ota_server::Body);
  // Body is the zero value of the module type, so setting it writes nothing.
  EXPECT_EQ(Encode(body), "");
  EXPECT_EQ(teleop::EnumText(ota_server::Rk_3588), "Rk_3588");

  meta_backend::Metadata meta;
  meta.set_type(meta_backend::Metadata::ROSBAG);
  meta.set_state(meta_backend::INIT);
  // ROSBAG and INIT are both their enums' zero values.
  EXPECT_EQ(Encode(meta), "");

  google::rpc::Status ok;
  ok.set_code(0);
  // Code 0 is omitted like any other zero scalar.
  EXPECT_EQ(Encode(ok), "");
  EXPECT_EQ(Encode(permission_service::DistributorListResponse()), "");
}

// JSON names follow each declared field name: capitals are kept, and an underscore is dropped with
// the next letter raised.
TEST(CloudCatalogue, JsonNamesKeepDeclaredCapitals) {
  task_manage::UpdateRecordStatusReq record;
  record.set_recordid("r");
  record.set_recordstatus(task_manage::TaskRecordStatusCFail);
  record.mutable_execution_time()->set_seconds(1);
  record.add_cover_points()->set_x(1);
  record.mutable_task_start_time()->set_seconds(1);
  record.mutable_task_end_time()->set_seconds(1);
  // recordid prints as RecordId and execution_time as executionTime; enums print by name, Duration
  // as "1s" and Timestamp as RFC 3339 text.
  EXPECT_EQ(Json(record), R"({"RecordId":"r","RecordStatus":"TaskRecordStatusCFail","executionTime":"1s",)"
                          R"("coverPoints":[{"X":1}],"taskStartTime":"1970-01-01T00:00:01Z",)"
                          R"("taskEndTime":"1970-01-01T00:00:01Z"})");

  deploy::RunnerToJump jump;
  jump.set_env(deploy::Staging1);
  jump.set_tag("t");
  // The env enum prints by its value name, and both keys keep their leading capitals.
  EXPECT_EQ(Json(jump), R"({"Env":"Staging1","Tag":"t"})");

  crond_service::ReadCronTaskDetailResp detail;
  detail.set_croncreatetime(5);
  detail.set_userid(1);
  // CronCreateTime is a 64-bit integer, so proto3 JSON writes it as the string "5"; UserID is
  // written as a bare number.
  EXPECT_EQ(Json(detail), R"({"CronCreateTime":"5","UserID":1})");

  config_manage::RobotConfigsVersion version;
  version.mutable_id()->set_uuid("\x01");
  // A bytes field prints as base64, so the single byte 0x01 becomes "AQ==".
  EXPECT_EQ(Json(version), R"({"Id":{"uuid":"AQ=="}})");

  lift_system_cloud::TakeLiftPointSet points;
  points.mutable_cur_map_wait_lift_p()->set_y(2);
  // Only y is set, so the nested object holds just "Y"; the zero-valued x is left out.
  EXPECT_EQ(Json(points), R"({"curMapWaitLiftP":{"Y":2}})");
}

// Enum names that also exist in other packages or as preprocessor macros must still compile and
// print correctly here.
TEST(CloudCatalogue, NamesSharedWithOtherPackagesOrMacros) {
  // Same short names, other packages: both register, neither resolves to the other.
  EXPECT_NE(lift_system_cloud::LiftDoorStatus_descriptor(), lift_system::LiftDoorStatus_descriptor());
  EXPECT_EQ(lift_system_cloud::LiftDoorStatus_descriptor()->full_name(), "lift_system_cloud.LiftDoorStatus");
  // IN_OPEN and IN_CLOSE are also inotify macros; this file must never see <sys/inotify.h>.
  EXPECT_EQ(teleop::EnumText(lift_system_cloud::IN_CLOSE), "IN_CLOSE");
  // EnumText returns the value name exactly as declared.
  EXPECT_EQ(teleop::EnumText(lift_system_cloud::LACK_FLOOR_INFOMATION), "LACK_FLOOR_INFOMATION");
  // FAIL is also gtest's function-like macro; without a parenthesis it stays the value.
  EXPECT_EQ(teleop::EnumText(robot_ota_server::FAIL), "FAIL");

  // lift_id comes first in the arrival query only.
  lift_system_cloud::GetLiftArrivedInfoReq arrived;
  arrived.set_robot_id("r");
  arrived.set_lift_id("l");
  // lift_id is field 1 and robot_id is field 2, so lift_id is written first even though it is set
  // second.
  EXPECT_EQ(Encode(arrived), Bytes({0x0a, 0x01, 'l', 0x12, 0x01, 'r'}));
  lift_system_cloud::GetLiftArrivedInfoRsp rsp;
  // A default response reports SUCCESS, which makes SUCCESS the zero value of this enum.
  EXPECT_EQ(rsp.status_code(), lift_system_cloud::SUCCESS);
}

}  // namespace
