// The column tables of the task, report and configuration records, written
// from the tables of their families (not from the generator's output).

#include <gtest/gtest.h>

#include "records/config_file.h"
#include "records/daily_report.h"
#include "records/helpers.h"
#include "records/sub_task.h"
#include "records/task.h"
#include "records/task_report.h"
#include "records/task_schedule.h"

namespace {

using teleop::orm::Kind;
using namespace teleop::records;
using teleop::testing::ExpectedColumn;
using teleop::testing::ExpectTable;
using teleop::testing::kKeyDefault;
using teleop::testing::kKeyType;

// The key column shared by these tables: an identifier with the key SQL type and default, and a
// true sixth entry that the link columns leave false.
const ExpectedColumn kKey{"Id", "id", Kind::kIdentifier, kKeyType, kKeyDefault, true};

// A linking identifier column: the key SQL type but no default, false in the sixth entry, and
// carrying the named index.
ExpectedColumn Link(const char* field, const char* name, const char* index) {
  return {field, name, Kind::kIdentifier, kKeyType, "", false, index};
}

TEST(RecordSchema, TasksAndSubTaskRelations) {
  // Columns are written in the alphabetical order of their field names, with kKey where Id falls;
  // ObservationPoint is the serialized pose in a tinyblob, as the task conversion test shows.
  ExpectTable(TaskORM::Schema(), "tasks",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  kKey,
                  {"MapId", "map_id", Kind::kIdentifier},
                  {"Name", "name", Kind::kText},
                  {"NextVersion", "next_version", Kind::kIdentifier},
                  {"ObservationPoint", "observation_point", Kind::kMessage, "tinyblob"},
                  {"Type", "type", Kind::kInt32},
                  {"WcCleanTaskType", "wc_clean_task_type", Kind::kInt32},
              });
  // Sub-task relations carry DeletedAt, which the relation list hook tests with deleted_at IS
  // NULL; each of the two links has its own index.
  ExpectTable(SubTaskRelationORM::Schema(), "sub_task_relations",
              {
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  kKey,
                  {"Order", "order", Kind::kInt32},
                  Link("SubTaskId", "sub_task_id", "idx_sub_task_id"),
                  Link("TaskId", "task_id", "idx_task_id"),
              });
  // TableName on a default-constructed row gives the same name the schema declares.
  EXPECT_EQ(TaskORM{}.TableName(), "tasks");
  EXPECT_EQ(SubTaskRelationORM{}.TableName(), "sub_task_relations");
}

// Mixed-case field names such as SegID and ZoneID keep their spelling while the column is snake
// case; ToiletWorkList is a message in a blob, not a tinyblob.
TEST(RecordSchema, SubTasks) {
  // work_list (field 12) has no column.
  ExpectTable(SubTaskORM::Schema(), "sub_tasks",
              {
                  {"CompartmentId", "compartment_id", Kind::kIdentifier},
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"Desc", "desc", Kind::kText},
                  kKey,
                  {"NextVersion", "next_version", Kind::kIdentifier},
                  {"SegID", "seg_id", Kind::kIdentifier},
                  {"SegSetId", "seg_set_id", Kind::kIdentifier},
                  {"StaySeconds", "stay_seconds", Kind::kInt32},
                  {"ToiletWorkList", "toilet_work_list", Kind::kMessage, "blob"},
                  {"Type", "type", Kind::kInt32},
                  {"WcCleanSubTaskType", "wc_clean_sub_task_type", Kind::kInt32},
                  {"ZoneID", "zone_id", Kind::kIdentifier},
              });
  EXPECT_EQ(SubTaskORM{}.TableName(), "sub_tasks");
}

TEST(RecordSchema, TaskSchedules) {
  // RunDura is the only duration column here, stored as nanoseconds per the schedule conversion
  // test; CronTime, CronInterval and CycleTimes are int64 and IsDisabled an int32.
  ExpectTable(TaskScheduleORM::Schema(), "task_schedules",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CronInterval", "cron_interval", Kind::kInt64},
                  {"CronTime", "cron_time", Kind::kInt64},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"CycleTimes", "cycle_times", Kind::kInt64},
                  kKey,
                  {"IsDisabled", "is_disabled", Kind::kInt32},
                  {"Name", "name", Kind::kText},
                  {"NextVersion", "next_version", Kind::kIdentifier},
                  {"RobotId", "robot_id", Kind::kIdentifier},
                  {"RunDura", "run_dura", Kind::kDuration},
                  {"RunType", "run_type", Kind::kInt32},
                  {"ScheduleType", "schedule_type", Kind::kInt32},
                  {"TaskId", "task_id", Kind::kIdentifier},
              });
  EXPECT_EQ(TaskScheduleORM{}.TableName(), "task_schedules");
}

TEST(RecordSchema, TaskReportsSubTaskReportsAndTraces) {
  // ExecutionTime is a duration column while StartTime, FinishTime, CreatedAt and DeletedAt are
  // times; Status and Type are int32 because the enums are stored by number.
  ExpectTable(TaskReportORM::Schema(), "task_reports",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"DeviceId", "device_id", Kind::kIdentifier},
                  {"ExecutionTime", "execution_time", Kind::kDuration},
                  {"FailMessage", "fail_message", Kind::kText},
                  {"FinishTime", "finish_time", Kind::kTime},
                  kKey,
                  {"StartTime", "start_time", Kind::kTime},
                  {"Status", "status", Kind::kInt32},
                  {"TaskScheduleId", "task_schedule_id", Kind::kIdentifier},
                  {"Type", "type", Kind::kInt32},
              });
  // CleanArea is a float, PowerCost and WaterCost int64, and CoverPoints a serialized message in a
  // blob; TaskReportId and SubTaskId are plain identifier columns with no index named.
  ExpectTable(SubTaskReportORM::Schema(), "sub_task_reports",
              {
                  {"CleanArea", "clean_area", Kind::kFloat},
                  {"CoverPoints", "cover_points", Kind::kMessage, "blob"},
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  {"Desc", "desc", Kind::kText},
                  {"ExecutionTime", "execution_time", Kind::kDuration},
                  {"FailMessage", "fail_message", Kind::kText},
                  {"FinishTime", "finish_time", Kind::kTime},
                  kKey,
                  {"PowerCost", "power_cost", Kind::kInt64},
                  {"StartTime", "start_time", Kind::kTime},
                  {"Status", "status", Kind::kInt32},
                  {"SubTaskId", "sub_task_id", Kind::kIdentifier},
                  {"TaskReportId", "task_report_id", Kind::kIdentifier},
                  {"Type", "type", Kind::kInt32},
                  {"WaterCost", "water_cost", Kind::kInt64},
              });
  // The trace's key is a number the database assigns: no SQL type, no default.
  ExpectTable(SubTaskTraceORM::Schema(), "sub_task_traces",
              {
                  {"Id", "id", Kind::kInt64, "", "", true, "", true},
                  {"Pose", "pose", Kind::kMessage, "tinyblob"},
                  {"SubTaskReportId", "sub_task_report_id", Kind::kIdentifier},
                  {"Timestamp", "timestamp", Kind::kTime},
              });
  // Each record's TableName agrees with its schema's table name.
  EXPECT_EQ(TaskReportORM{}.TableName(), "task_reports");
  EXPECT_EQ(SubTaskReportORM{}.TableName(), "sub_task_reports");
  EXPECT_EQ(SubTaskTraceORM{}.TableName(), "sub_task_traces");
}

TEST(RecordSchema, DailyReportsAndRobotDailyReports) {
  // CleanDuration is an int64 column, not the duration kind the report tables use; SubTaskMaps is
  // a message in a blob.
  ExpectTable(DailyReportORM::Schema(), "daily_reports",
              {
                  {"CleanArea", "clean_area", Kind::kFloat},
                  {"CleanDuration", "clean_duration", Kind::kInt64},
                  {"CleanTimes", "clean_times", Kind::kInt64},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"FinishTime", "finish_time", Kind::kTime},
                  kKey,
                  {"StartTime", "start_time", Kind::kTime},
                  {"SubTaskMaps", "sub_task_maps", Kind::kMessage, "blob"},
              });
  // Robot daily reports refer to their daily report through DailyReportId, a plain identifier
  // column without an index; the durations here are int64 as well.
  ExpectTable(RobotDailyReportORM::Schema(), "robot_daily_reports",
              {
                  {"DailyReportId", "daily_report_id", Kind::kIdentifier},
                  kKey,
                  {"PowerCost", "power_cost", Kind::kInt64},
                  {"RobotId", "robot_id", Kind::kIdentifier},
                  {"RobotName", "robot_name", Kind::kText},
                  {"SelfCleanDuration", "self_clean_duration", Kind::kInt64},
                  {"SupplyDuration", "supply_duration", Kind::kInt64},
                  {"WaterCost", "water_cost", Kind::kInt64},
              });
  EXPECT_EQ(DailyReportORM{}.TableName(), "daily_reports");
  EXPECT_EQ(RobotDailyReportORM{}.TableName(), "robot_daily_reports");
}

TEST(RecordSchema, ConfigurationFilesGroupsAndRelations) {
  // FileContent, Version, Description and the names are text; ModifyTime is a time alongside
  // CreatedAt, and NextVersion an identifier.
  ExpectTable(OperateConfigFileORM::Schema(), "operate_config_files",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"Description", "description", Kind::kText},
                  {"FileContent", "file_content", Kind::kText},
                  {"FileName", "file_name", Kind::kText},
                  kKey,
                  {"ModifyTime", "modify_time", Kind::kTime},
                  {"NextVersion", "next_version", Kind::kIdentifier},
                  {"RealConfigName", "real_config_name", Kind::kText},
                  {"ServiceName", "service_name", Kind::kText},
                  {"Version", "version", Kind::kText},
              });
  // Config groups have no DeletedAt column, unlike the two relation tables below.
  ExpectTable(ConfigGroupORM::Schema(), "config_groups",
              {
                  {"CreatedAt", "created_at", Kind::kTime},
                  {"CustomerId", "customer_id", Kind::kIdentifier},
                  {"GroupName", "group_name", Kind::kText},
                  kKey,
                  {"ModifyTime", "modify_time", Kind::kTime},
              });
  // Both relation tables hold a deletion time, the key and two indexed link columns, in
  // alphabetical field order.
  ExpectTable(GroupConfigRelationORM::Schema(), "group_config_relations",
              {
                  Link("ConfigId", "config_id", "idx_config_id"),
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  Link("GroupId", "group_id", "idx_group_id"),
                  kKey,
              });
  ExpectTable(RobotGroupRelationORM::Schema(), "robot_group_relations",
              {
                  {"DeletedAt", "deleted_at", Kind::kTime},
                  Link("GroupId", "group_id", "idx_group_id"),
                  kKey,
                  Link("RobotId", "robot_id", "idx_robot_id"),
              });
  // Names for the four configuration tables.
  EXPECT_EQ(OperateConfigFileORM{}.TableName(), "operate_config_files");
  EXPECT_EQ(ConfigGroupORM{}.TableName(), "config_groups");
  EXPECT_EQ(GroupConfigRelationORM{}.TableName(), "group_config_relations");
  EXPECT_EQ(RobotGroupRelationORM{}.TableName(), "robot_group_relations");
}

}  // namespace
