// The task, report and configuration record files as registered: imports,
// enumerations, messages in declaration order, and every service method with
// its HTTP rule and object type.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "google/api/annotations.pb.h"
#include "orm/options.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// Flattens the parts, in order, into one vector. parts is taken by value and each element is
// copied out.
template <class T>
std::vector<T> Concat(std::vector<std::vector<T>> parts) {
  std::vector<T> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The seven imports most of these files share, in the order those files declare them. Files that
// import in another order list their imports in full below.
const std::vector<std::string> kCommonImports = {"utils/uuid.proto",
                                                 "google/protobuf/empty.proto",
                                                 "orm/options.proto",
                                                 "query/collection_operators.proto",
                                                 "google/api/annotations.proto",
                                                 "google/protobuf/timestamp.proto",
                                                 "google/protobuf/field_mask.proto"};

// The pattern's ten messages of a record word, in declaration order; eight
// for a record without update.
std::vector<std::string> RecordMessages(const std::string& w, bool update = true) {
  std::vector<std::string> out = {"Create" + w + "Req", "Create" + w + "Resp", "Read" + w + "ByIdReq",
                                  "Read" + w + "ByIdResp"};
  // Update's request and response sit between read and delete. With update false, eight names
  // remain; for example "Task" gives CreateTaskReq through ListTaskResp.
  if (update) out.insert(out.end(), {"Update" + w + "Req", "Update" + w + "Resp"});
  out.insert(out.end(),
             {"Delete" + w + "Req", "List" + w + "ReqFilter", "List" + w + "Req", "List" + w + "Resp"});
  return out;
}

// One service method as registered: name, full input and output type names, HTTP verb and path,
// body and orm object type. The defaulted == compares all seven, which lets EXPECT_EQ compare
// whole vectors.
struct Method {
  std::string name, input, output, verb, path, body, object_type;
  bool operator==(const Method&) const = default;
};

// gtest finds this printer by argument-dependent lookup and uses it to show a mismatched Method on
// one line.
void PrintTo(const Method& m, std::ostream* os) {
  *os << m.name << "(" << m.input << ") -> " << m.output << " " << m.verb << " " << m.path << " body=\""
      << m.body << "\" object_type=\"" << m.object_type << "\"";
}

// Prefix that turns a message or enum name into its full name in the manage_task_map package.
const std::string kPkg = "manage_task_map.";

// Builds one record's expected methods in the order create, read, update, delete, list, each under
// /api/v1/gorm/<route>/. For w "Task" and route "task", Create posts to /api/v1/gorm/task/create
// with body "*".
std::vector<Method> RecordMethods(const std::string& w, const std::string& route, const std::string& object,
                                  bool update = true) {
  const std::string base = "/api/v1/gorm/" + route + "/";
  // Only read is a get, and it has an empty body. Every other method posts the whole request.
  std::vector<Method> out = {{"Create" + w, kPkg + "Create" + w + "Req", kPkg + "Create" + w + "Resp", "post",
                              base + "create", "*", ""},
                             {"Read" + w + "ById", kPkg + "Read" + w + "ByIdReq",
                              kPkg + "Read" + w + "ByIdResp", "get", base + "read", "", ""}};
  if (update) {
    out.push_back({"Update" + w, kPkg + "Update" + w + "Req", kPkg + "Update" + w + "Resp", "post",
                   base + "update", "*", ""});
  }
  // Delete alone returns google.protobuf.Empty and alone names the object type; the other methods
  // leave it empty.
  out.push_back({"Delete" + w, kPkg + "Delete" + w + "Req", "google.protobuf.Empty", "post", base + "delete",
                 "*", object});
  out.push_back(
      {"List" + w, kPkg + "List" + w + "Req", kPkg + "List" + w + "Resp", "post", base + "list", "*", ""});
  return out;
}

// The expected registration of one file. Each vector is compared in order against the descriptor.
struct FileCase {
  std::string path;
  std::vector<std::string> imports;
  std::vector<std::string> enums;
  std::vector<std::string> messages;  // top level, in declaration order
  std::string service;
  std::vector<Method> methods;
};

// The sub-task and daily-report files spell out their imports because the order differs from
// kCommonImports. The config file uses the record word "Config" while its message and object type
// are OperateConfigFile and its route is operate_config. The task report's trace is built without
// update.
std::vector<FileCase> Files() {
  return {
      {"cloud/operate_task.proto",
       Concat<std::string>({kCommonImports, {"robot/wc_clean_task.proto", "robot/pose.proto"}}),
       {"TaskType"},
       Concat<std::string>(
           {{"Task", "SubTaskRelation"}, RecordMessages("Task"), RecordMessages("SubTaskRelation")}),
       "OperateTaskServer",
       Concat<Method>({RecordMethods("Task", "task", "Task"),
                       RecordMethods("SubTaskRelation", "sub_task_relation", "SubTaskRelation")})},
      {"cloud/operate_sub_task.proto",
       {"utils/uuid.proto", "robot/task_center.proto", "google/protobuf/empty.proto", "orm/options.proto",
        "query/collection_operators.proto", "google/api/annotations.proto", "google/protobuf/timestamp.proto",
        "google/protobuf/field_mask.proto", "robot/wc_clean_task.proto"},
       {},
       Concat<std::string>({{"SubTask", "ToiletWorkList"}, RecordMessages("SubTask")}),
       "OperateSubTaskServer",
       RecordMethods("SubTask", "sub_task", "SubTask")},
      {"cloud/operate_task_schedule.proto",
       Concat<std::string>({kCommonImports, {"google/protobuf/duration.proto"}}),
       {"ScheduleType", "ScheduleRunType"},
       Concat<std::string>({{"TaskSchedule"}, RecordMessages("TaskSchedule")}),
       "OperateTaskScheduleServer",
       RecordMethods("TaskSchedule", "task_schedule", "TaskSchedule")},
      {"cloud/operate_task_report.proto",
       Concat<std::string>({kCommonImports,
                            {"robot/pose.proto", "robot/task_center.proto", "cloud/operate_task.proto",
                             "google/protobuf/duration.proto"}}),
       {"TaskReportStatus", "SubTaskReportStatus"},
       Concat<std::string>({{"TaskReport"},
                            RecordMessages("TaskReport"),
                            {"SubTaskReport"},
                            RecordMessages("SubTaskReport"),
                            {"SubTaskTrace"},
                            RecordMessages("SubTaskTrace", false)}),
       "OperateTaskReportServer",
       Concat<Method>({RecordMethods("TaskReport", "task_report", "TaskReport"),
                       RecordMethods("SubTaskReport", "sub_task_report", "SubTaskReport"),
                       RecordMethods("SubTaskTrace", "sub_task_trace", "SubTaskTrace", false)})},
      {"cloud/operate_daily_report.proto",
       {"utils/uuid.proto", "orm/options.proto", "query/collection_operators.proto",
        "google/api/annotations.proto", "google/protobuf/timestamp.proto", "google/protobuf/field_mask.proto",
        "google/protobuf/empty.proto"},
       {},
       Concat<std::string>({{"SubTaskMap", "SubTaskMaps", "DailyReport"},
                            RecordMessages("DailyReport"),
                            {"RobotDailyReport"},
                            RecordMessages("RobotDailyReport")}),
       "OperateDailyReportServer",
       Concat<Method>({RecordMethods("DailyReport", "daily_report", "DailyReport"),
                       RecordMethods("RobotDailyReport", "robot_daily_report", "RobotDailyReport")})},
      {"cloud/operate_config_file.proto",
       kCommonImports,
       {},
       Concat<std::string>({{"OperateConfigFile", "ConfigGroup", "GroupConfigRelation", "RobotGroupRelation"},
                            RecordMessages("Config"),
                            RecordMessages("ConfigGroup"),
                            RecordMessages("GroupConfigRelation"),
                            RecordMessages("RobotGroupRelation"),
                            {"GroupInfo", "Conflict", "GetConfigsByRobotIdReq", "GetConfigsByRobotIdResp",
                             "CheckGroupsConflictReq", "CheckGroupsConflictResp"}}),
       "OperateConfigServer",
       Concat<Method>(
           {RecordMethods("Config", "operate_config", "OperateConfigFile"),
            RecordMethods("ConfigGroup", "config_group", "ConfigGroup"),
            RecordMethods("GroupConfigRelation", "group_config_relation", "GroupConfigRelation"),
            RecordMethods("RobotGroupRelation", "robot_group_relation", "RobotGroupRelation"),
            {{"GetConfigsByRobotId", kPkg + "GetConfigsByRobotIdReq", kPkg + "GetConfigsByRobotIdResp", "get",
              "/api/v1/gorm/config/get_configs_by_robot_id", "", ""},
             {"CheckGroupsConflict", kPkg + "CheckGroupsConflictReq", kPkg + "CheckGroupsConflictResp", "get",
              "/api/v1/gorm/config/check_groups_conflict", "", ""}}})},
  };
}

// Builds a Method from the descriptor's http and orm::method options. Verb and path stay empty
// unless the rule's pattern is get or post. Since google.api.HttpRule's pattern is a oneof, at
// most one branch below applies.
Method Registered(const google::protobuf::MethodDescriptor* m) {
  const auto& rule = m->options().GetExtension(google::api::http);
  Method out{m->name(),
             m->input_type()->full_name(),
             m->output_type()->full_name(),
             "",
             "",
             rule.body(),
             m->options().GetExtension(orm::method).object_type()};
  // Reassigning the whole aggregate keeps name, types, body and object type while it sets verb and
  // path.
  if (rule.has_get()) out = {out.name, out.input, out.output, "get", rule.get(), out.body, out.object_type};
  if (rule.has_post())
    out = {out.name, out.input, out.output, "post", rule.post(), out.body, out.object_type};
  return out;
}

TEST(TaskRecordFiles, RegisteredWithImportsMessagesAndRoutesInOrder) {
  for (const FileCase& c : Files()) {
    SCOPED_TRACE(c.path);
    // Files are looked up in the generated pool by import path, as written in Files().
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(c.path);
    // ASSERT returns from the whole test, so a missing file leaves the files after it unchecked.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "manage_task_map");
    std::vector<std::string> imports, enums, messages;
    // Imports are compared in declaration order, as the file lists them.
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i)->name());
    for (int i = 0; i < file->message_type_count(); ++i) messages.push_back(file->message_type(i)->name());
    EXPECT_EQ(imports, c.imports);
    EXPECT_EQ(enums, c.enums);
    EXPECT_EQ(messages, c.messages);
    // Each file must declare exactly one service.
    ASSERT_EQ(file->service_count(), 1);
    const auto* service = file->service(0);
    EXPECT_EQ(service->name(), c.service);
    // The service must carry the orm::server option with autogen set.
    EXPECT_TRUE(service->options().GetExtension(orm::server).autogen());
    std::vector<Method> methods;
    for (int i = 0; i < service->method_count(); ++i) {
      const auto* m = service->method(i);
      // Each method must be unary; neither side may stream.
      EXPECT_FALSE(m->client_streaming() || m->server_streaming()) << m->name();
      methods.push_back(Registered(m));
    }
    EXPECT_EQ(methods, c.methods);
  }
}

TEST(TaskRecordFiles, EnumerationsHaveTheirNumbers) {
  // Numbers need not be contiguous: TaskType jumps to 101 and 201. Pairs of name and number are
  // therefore compared in declaration order.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>> cases = {
      {"TaskType",
       {{"TaskTypeOnce", 0},
        {"CronTaskTypeOnce", 1},
        {"CronTaskTypeCycle", 2},
        {"CronTaskTypePatrolCleaning", 3},
        {"BsTaskTypeSupply", 101},
        {"BsTaskTypeSelfClean", 102},
        {"TaskTypeCruise", 201}}},
      {"ScheduleType", {{"ScheduleTypeImmediate", 0}, {"ScheduleTypeNormal", 1}}},
      {"ScheduleRunType",
       {{"ScheduleRunTypeNone", 0}, {"ScheduleRunTypeOnce", 1}, {"ScheduleRunTypeCycle", 2}}},
      {"TaskReportStatus",
       {{"TaskReportStatusWait", 0},
        {"TaskReportStatusWorking", 1},
        {"TaskReportStatusPause", 2},
        {"TaskReportStatusDone", 3},
        {"TaskReportStatusCancel", 4},
        {"TaskReportStatusFail", 5},
        {"TaskReportStatusUnknown", 6}}},
      {"SubTaskReportStatus",
       {{"SubTaskReportStatusWait", 0},
        {"SubTaskReportStatusWorking", 1},
        {"SubTaskReportStatusPause", 2},
        {"SubTaskReportStatusDone", 3},
        {"SubTaskReportStatusCancel", 4},
        {"SubTaskReportStatusFail", 5},
        {"SubTaskReportStatusUnknown", 6}}},
  };
  for (const auto& [name, want] : cases) {
    // Enumerations are found by full name, hence the kPkg prefix.
    const auto* e = DescriptorPool::generated_pool()->FindEnumTypeByName(kPkg + name);
    ASSERT_NE(e, nullptr) << name;
    std::vector<std::pair<std::string, int>> got;
    for (int i = 0; i < e->value_count(); ++i) got.emplace_back(e->value(i)->name(), e->value(i)->number());
    EXPECT_EQ(got, want) << name;
  }
}

// Fields whose type or form departs from what their neighbours suggest.
TEST(TaskRecordFiles, ParticularFields) {
  const auto* pool = DescriptorPool::generated_pool();
  // Looks up a field by message and field name within the package. It returns nullptr when the
  // message is not found.
  const auto field = [&](const std::string& message, const std::string& name) {
    const auto* d = pool->FindMessageTypeByName(kPkg + message);
    return d == nullptr ? nullptr : d->FindFieldByName(name);
  };
  // The sub-task's unstored step list and the stored one are packed enumerations.
  for (const auto& [message, name] :
       {std::pair{"SubTask", "work_list"}, std::pair{"ToiletWorkList", "work_list"}}) {
    // The sub-task's step list and the stored one are checked the same way.
    const auto* f = field(message, name);
    ASSERT_NE(f, nullptr) << message;
    EXPECT_TRUE(f->is_repeated() && f->is_packed()) << message;
    // Both step lists use wc_clean_task.CompartmentWorkType.
    EXPECT_EQ(f->enum_type()->full_name(), "wc_clean_task.CompartmentWorkType");
  }
  // A sub-task report's status is the task report's; its kind the robot side's.
  EXPECT_EQ(field("SubTaskReport", "status")->enum_type()->full_name(), "manage_task_map.TaskReportStatus");
  // The sub-task report's Type comes from task_center, while the task report's type uses the
  // package's own TaskType.
  EXPECT_EQ(field("SubTaskReport", "Type")->enum_type()->full_name(), "task_center.SubTaskDescType");
  EXPECT_EQ(field("TaskReport", "type")->enum_type()->full_name(), "manage_task_map.TaskType");
  // Traces are keyed by a number, also in their read and delete requests.
  for (const auto& [message, name] :
       {std::pair{"SubTaskTrace", "id"}, std::pair{"ReadSubTaskTraceByIdReq", "id"},
        std::pair{"DeleteSubTaskTraceReq", "id"}}) {
    // The trace id is checked in the record and in both requests, so the three must agree on
    // int64.
    EXPECT_EQ(field(message, name)->type(), google::protobuf::FieldDescriptor::TYPE_INT64) << message;
  }
  // The run duration is a Duration message, while IsDisabled is an int32 rather than a bool.
  EXPECT_EQ(field("TaskSchedule", "RunDura")->message_type()->full_name(), "google.protobuf.Duration");
  EXPECT_EQ(field("TaskSchedule", "IsDisabled")->type(), google::protobuf::FieldDescriptor::TYPE_INT32);
  // Relation link fields read in lowerCamel JSON.
  EXPECT_EQ(field("GroupConfigRelation", "config_id")->json_name(), "configId");
  // JSON names are the lowerCamel forms of the snake_case link fields.
  EXPECT_EQ(field("RobotGroupRelation", "robot_id")->json_name(), "robotId");
  EXPECT_EQ(field("SubTaskRelation", "sub_task_id")->json_name(), "subTaskId");
  // The query messages: text group identifiers, the nested group and the map entry after it.
  EXPECT_EQ(field("GroupInfo", "GroupId")->type(), google::protobuf::FieldDescriptor::TYPE_STRING);
  // GroupId is text, not a UUID message, unlike the Groups list checked last.
  const auto* resp = pool->FindMessageTypeByName(kPkg + "GetConfigsByRobotIdResp");
  // BindGroup comes first, then the map entry generated for configMap, whose value message is
  // GroupInfo.
  ASSERT_EQ(resp->nested_type_count(), 2);
  EXPECT_EQ(resp->nested_type(0)->name(), "BindGroup");
  EXPECT_TRUE(resp->nested_type(1)->options().map_entry());
  EXPECT_TRUE(resp->FindFieldByName("configMap")->is_map());
  EXPECT_EQ(resp->FindFieldByName("configMap")->message_type()->map_value()->message_type()->name(),
            "GroupInfo");
  // The conflict check takes its groups as a utils.UUIDs message.
  EXPECT_EQ(field("CheckGroupsConflictReq", "Groups")->message_type()->full_name(), "utils.UUIDs");
}

}  // namespace
