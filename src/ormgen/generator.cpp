#include "ormgen/generator.h"

#include <google/protobuf/compiler/cpp/names.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orm/options.pb.h"
#include "ormgen/names.h"

namespace teleop::ormgen {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::compiler::GeneratorContext;
using google::protobuf::io::Printer;
namespace cpp = google::protobuf::compiler::cpp;

enum class Kind { kIdentifier, kText, kBytes, kMessage, kInt32, kInt64, kFloat, kBool, kTime, kDuration };

struct KindInfo {
  const char* enumerator;  // orm::Kind
  const char* cpp_type;    // row field type
};

KindInfo Info(Kind k) {
  switch (k) {
    case Kind::kIdentifier:
      return {"kIdentifier", "orm::Identifier"};
    case Kind::kText:
      return {"kText", "std::string"};
    case Kind::kBytes:
      return {"kBytes", "std::string"};
    case Kind::kMessage:
      return {"kMessage", "std::string"};
    case Kind::kInt32:
      return {"kInt32", "int32_t"};
    case Kind::kInt64:
      return {"kInt64", "int64_t"};
    case Kind::kFloat:
      return {"kFloat", "float"};
    case Kind::kBool:
      return {"kBool", "bool"};
    case Kind::kTime:
      return {"kTime", "std::optional<orm::Time>"};
    case Kind::kDuration:
      return {"kDuration", "std::optional<int64_t>"};
  }
  return {"", ""};
}

struct Column {
  const FieldDescriptor* field = nullptr;
  std::string row_field;
  std::string name;
  Kind kind = Kind::kText;
  std::string sql_type;
  std::string default_expr;
  std::string index;
  bool primary_key = false;
  bool auto_increment = false;
};

struct Record {
  const Descriptor* message;
  std::string row;  // row type name
  std::string table;
  std::vector<Column> columns;  // in row field order
  std::vector<const Column*> by_number;
};

bool KindOf(const FieldDescriptor* f, Kind* kind) {
  switch (f->type()) {
    case FieldDescriptor::TYPE_STRING:
      *kind = Kind::kText;
      return true;
    case FieldDescriptor::TYPE_BYTES:
      *kind = Kind::kBytes;
      return true;
    case FieldDescriptor::TYPE_INT32:
    case FieldDescriptor::TYPE_ENUM:
      *kind = Kind::kInt32;
      return true;
    case FieldDescriptor::TYPE_INT64:
      *kind = Kind::kInt64;
      return true;
    case FieldDescriptor::TYPE_FLOAT:
      *kind = Kind::kFloat;
      return true;
    case FieldDescriptor::TYPE_BOOL:
      *kind = Kind::kBool;
      return true;
    case FieldDescriptor::TYPE_MESSAGE: {
      const std::string& name = f->message_type()->full_name();
      *kind = name == "utils.UUID"                  ? Kind::kIdentifier
              : name == "google.protobuf.Timestamp" ? Kind::kTime
              : name == "google.protobuf.Duration"  ? Kind::kDuration
                                                    : Kind::kMessage;
      return true;
    }
    default:
      return false;
  }
}

// Splits "binary(16);default:(expr);index:idx_x" into its parts.
bool ParseType(const std::string& text, Column* col, std::string* error) {
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t end = text.find(';', start);
    const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (first) {
      col->sql_type = part;
    } else if (part.rfind("default:", 0) == 0) {
      col->default_expr = part.substr(8);
    } else if (part.rfind("index:", 0) == 0) {
      col->index = part.substr(6);
    } else {
      *error = "unknown column type part \"" + part + "\"";
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool ReadRecord(const Descriptor* msg, Record* rec, std::string* error) {
  rec->message = msg;
  rec->row = msg->name() + "ORM";
  rec->table = TableName(msg->name());
  static const std::set<std::string> kReserved = {"TableName", "Schema", "Values", "Scan"};
  for (int i = 0; i < msg->field_count(); ++i) {
    const FieldDescriptor* f = msg->field(i);
    const std::string where = msg->full_name() + "." + f->name() + ": ";
    if (f->is_map() || (f->is_repeated() && f->type() == FieldDescriptor::TYPE_MESSAGE)) {
      *error = where + "repeated messages have no column kind";
      return false;
    }
    if (f->is_repeated()) continue;  // a list of scalars is not stored
    Column col;
    col.field = f;
    col.row_field = RowFieldName(f->name());
    col.name = SnakeCase(col.row_field);
    if (!KindOf(f, &col.kind)) {
      *error = where + "no column kind for this field type";
      return false;
    }
    if (kReserved.count(col.row_field)) {
      *error = where + "row field name clashes with a row method";
      return false;
    }
    const orm::ColumnTag& tag = f->options().GetExtension(orm::field).tag();
    if (!tag.type().empty() && !ParseType(tag.type(), &col, error)) {
      *error = where + *error;
      return false;
    }
    if (!tag.index().empty()) col.index = tag.index();
    col.primary_key = tag.primary_key();
    col.auto_increment = tag.auto_increment();
    rec->columns.push_back(std::move(col));
  }
  std::sort(rec->columns.begin(), rec->columns.end(),
            [](const Column& a, const Column& b) { return a.row_field < b.row_field; });
  for (const Column& c : rec->columns) rec->by_number.push_back(&c);
  std::sort(rec->by_number.begin(), rec->by_number.end(),
            [](const Column* a, const Column* b) { return a->field->number() < b->field->number(); });
  return true;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::map<std::string, std::string> Vars(const Record& rec) {
  return {{"R", rec.message->name()},
          {"row", rec.row},
          {"msg", cpp::QualifiedClassName(rec.message)},
          {"table", rec.table},
          {"count", std::to_string(rec.columns.size())}};
}

std::map<std::string, std::string> Vars(const Column& c) {
  std::map<std::string, std::string> v = {
      {"f", cpp::FieldName(c.field)}, {"rf", c.row_field}, {"name", c.field->name()}};
  if (c.field->type() == FieldDescriptor::TYPE_ENUM)
    v["enum"] = cpp::QualifiedClassName(c.field->enum_type());
  return v;
}

void PrintHeader(Printer& p, const FileDescriptor* file, const std::vector<Record>& records) {
  p.Print(
      "// Generated by protoc-gen-orm from $file$. Do not edit.\n"
      "#pragma once\n\n"
      "#include <cstdint>\n#include <optional>\n#include <string>\n#include <vector>\n\n"
      "#include \"$stem$.pb.h\"\n#include \"orm/convert.h\"\n#include \"orm/schema.h\"\n"
      "#include \"util/context.h\"\n\n"
      "namespace teleop::records {\n",
      "file", file->name(), "stem", cpp::StripProto(file->name()));
  for (const Record& rec : records) {
    const auto vars = Vars(rec);
    p.Print(vars, "\nstruct $row$ {\n");
    p.Indent();
    for (const Column& c : rec.columns) {
      p.Print("$type$ $rf${};\n", "type", Info(c.kind).cpp_type, "rf", c.row_field);
    }
    p.Print(vars,
            "\nstd::string TableName() const { return \"$table$\"; }\n"
            "// The column table, in row field order.\n"
            "static const orm::Table& Schema();\n"
            "// Column values in the order of Schema(), and back from them.\n"
            "std::vector<orm::Value> Values() const;\n"
            "orm::Error Scan(const std::vector<orm::Value>& values);\n"
            "bool operator==(const $row$&) const = default;\n");
    p.Outdent();
    p.Print("};\n\n");
    p.Print(
        vars,
        "// Optional conversion hooks, looked for on the `hooks` argument.\n"
        "class $R$WithBeforeToORM : public virtual orm::Hooks {\n public:\n"
        "  virtual orm::Error BeforeToORM(const util::Context& ctx, $row$& row) = 0;\n};\n"
        "class $R$WithAfterToORM : public virtual orm::Hooks {\n public:\n"
        "  virtual orm::Error AfterToORM(const util::Context& ctx, $row$& row) = 0;\n};\n"
        "class $R$WithBeforeToPB : public virtual orm::Hooks {\n public:\n"
        "  virtual orm::Error BeforeToPB(const util::Context& ctx, $msg$& msg) = 0;\n};\n"
        "class $R$WithAfterToPB : public virtual orm::Hooks {\n public:\n"
        "  virtual orm::Error AfterToPB(const util::Context& ctx, $msg$& msg) = 0;\n};\n\n"
        "orm::Result<$row$> ToORM(const $msg$& msg, const util::Context& ctx, orm::Hooks* hooks = nullptr);\n"
        "orm::Result<$msg$> ToPB(const $row$& row, const util::Context& ctx, orm::Hooks* hooks = "
        "nullptr);\n");
  }
  p.Print("\n}  // namespace teleop::records\n");
}

void PrintSchema(Printer& p, const Record& rec) {
  p.Print(Vars(rec),
          "\nconst orm::Table& $row$::Schema() {\n  static const orm::Table table{\"$table$\", {\n");
  for (const Column& c : rec.columns) {
    p.Print("      {\"$rf$\", \"$name$\", orm::Kind::$kind$, $type$, $default$, $pk$, $ai$, $index$},\n",
            "rf", c.row_field, "name", c.name, "kind", Info(c.kind).enumerator, "type", Quoted(c.sql_type),
            "default", Quoted(c.default_expr), "pk", c.primary_key ? "true" : "false", "ai",
            c.auto_increment ? "true" : "false", "index", Quoted(c.index));
  }
  p.Print("  }};\n  return table;\n}\n");
}

void PrintValues(Printer& p, const Record& rec) {
  p.Print(Vars(rec), "\nstd::vector<orm::Value> $row$::Values() const {\n  return {\n");
  for (const Column& c : rec.columns) {
    const char* form = "      $rf$,\n";
    switch (c.kind) {
      case Kind::kIdentifier:
        form = "      orm::IdValue($rf$),\n";
        break;
      case Kind::kBytes:
        form = "      orm::Bytes{$rf$},\n";
        break;
      case Kind::kMessage:
        form = "      orm::EncodedValue($rf$),\n";
        break;
      case Kind::kInt32:
        form = "      int64_t{$rf$},\n";
        break;
      case Kind::kFloat:
        form = "      double{$rf$},\n";
        break;
      case Kind::kTime:
      case Kind::kDuration:
        form = "      orm::NullableValue($rf$),\n";
        break;
      default:
        break;
    }
    p.Print(form, "rf", c.row_field);
  }
  p.Print("  };\n}\n");
  p.Print(Vars(rec),
          "\norm::Error $row$::Scan(const std::vector<orm::Value>& values) {\n"
          "  if (values.size() != $count$) return orm::CountError(\"$table$\", $count$, values.size());\n"
          "  orm::Error err;\n");
  for (size_t i = 0; i < rec.columns.size(); ++i) {
    p.Print("  if ((err = orm::Scan(values[$i$], $rf$))) return err;\n", "i", std::to_string(i), "rf",
            rec.columns[i].row_field);
  }
  p.Print("  return std::nullopt;\n}\n");
}

void PrintToORM(Printer& p, const Record& rec) {
  p.Print(Vars(rec),
          "\norm::Result<$row$> ToORM(const $msg$& msg, const util::Context& ctx, orm::Hooks* hooks) {\n"
          "  $row$ row;\n"
          "  if (auto* h = dynamic_cast<$R$WithBeforeToORM*>(hooks)) {\n"
          "    if (auto err = h->BeforeToORM(ctx, row)) return {std::move(row), std::move(err)};\n"
          "  }\n");
  for (const Column* c : rec.by_number) {
    const auto v = Vars(*c);
    switch (c->kind) {
      case Kind::kIdentifier:
        p.Print(v,
                "  if (auto err = orm::IdToColumn(msg.has_$f$() ? &msg.$f$() : nullptr, row.$rf$)) {\n"
                "    return {std::move(row), std::move(err)};\n  }\n");
        break;
      case Kind::kTime:
        p.Print(v, "  if (msg.has_$f$()) row.$rf$ = orm::FromTimestamp(msg.$f$());\n");
        break;
      case Kind::kDuration:
        p.Print(v, "  if (msg.has_$f$()) row.$rf$ = orm::DurationNanos(msg.$f$());\n");
        break;
      case Kind::kMessage:
        p.Print(v,
                "  if (msg.has_$f$()) {\n"
                "    if (auto err = orm::Encode(msg.$f$(), \"$name$\", row.$rf$)) return {std::move(row), "
                "std::move(err)};\n  }\n");
        break;
      default:
        p.Print(v, "  row.$rf$ = msg.$f$();\n");
        break;
    }
  }
  p.Print(Vars(rec),
          "  orm::Error err;\n"
          "  if (auto* h = dynamic_cast<$R$WithAfterToORM*>(hooks)) err = h->AfterToORM(ctx, row);\n"
          "  return {std::move(row), std::move(err)};\n}\n");
}

void PrintToPB(Printer& p, const Record& rec) {
  p.Print(Vars(rec),
          "\norm::Result<$msg$> ToPB(const $row$& row, const util::Context& ctx, orm::Hooks* hooks) {\n"
          "  $msg$ msg;\n"
          "  if (auto* h = dynamic_cast<$R$WithBeforeToPB*>(hooks)) {\n"
          "    if (auto err = h->BeforeToPB(ctx, msg)) return {std::move(msg), std::move(err)};\n"
          "  }\n");
  for (const Column* c : rec.by_number) {
    const auto v = Vars(*c);
    switch (c->kind) {
      case Kind::kIdentifier:
        p.Print(v, "  *msg.mutable_$f$() = orm::IdFromColumn(row.$rf$);\n");
        break;
      case Kind::kTime:
        p.Print(v, "  if (row.$rf$) orm::ToTimestamp(*row.$rf$, msg.mutable_$f$());\n");
        break;
      case Kind::kDuration:
        p.Print(v, "  if (row.$rf$) orm::ToDuration(*row.$rf$, msg.mutable_$f$());\n");
        break;
      case Kind::kMessage:
        p.Print(v,
                "  if (auto err = orm::Decode(row.$rf$, \"$name$\", msg.mutable_$f$())) {\n"
                "    return {std::move(msg), std::move(err)};\n  }\n");
        break;
      default:
        if (c->field->type() == FieldDescriptor::TYPE_ENUM) {
          p.Print(v, "  msg.set_$f$(static_cast<$enum$>(row.$rf$));\n");
        } else {
          p.Print(v, "  msg.set_$f$(row.$rf$);\n");
        }
        break;
    }
  }
  p.Print(Vars(rec),
          "  orm::Error err;\n"
          "  if (auto* h = dynamic_cast<$R$WithAfterToPB*>(hooks)) err = h->AfterToPB(ctx, msg);\n"
          "  return {std::move(msg), std::move(err)};\n}\n");
}

}  // namespace

bool Generator::Generate(const FileDescriptor* file, const std::string& /*parameter*/,
                         GeneratorContext* context, std::string* error) const {
  std::vector<Record> records;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* msg = file->message_type(i);
    if (!msg->options().GetExtension(orm::opts).ormable()) continue;
    Record rec;
    if (!ReadRecord(msg, &rec, error)) return false;
    records.push_back(std::move(rec));
  }
  const std::string stem = cpp::StripProto(file->name());
  {
    std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(context->Open(stem + ".orm.h"));
    Printer p(out.get(), '$');
    PrintHeader(p, file, records);
  }
  std::unique_ptr<google::protobuf::io::ZeroCopyOutputStream> out(context->Open(stem + ".orm.cc"));
  Printer p(out.get(), '$');
  p.Print(
      "// Generated by protoc-gen-orm from $file$. Do not edit.\n#include \"$stem$.orm.h\"\n\n"
      "namespace teleop::records {\n",
      "file", file->name(), "stem", stem);
  for (const Record& rec : records) {
    PrintSchema(p, rec);
    PrintValues(p, rec);
    PrintToORM(p, rec);
    PrintToPB(p, rec);
  }
  p.Print("\n}  // namespace teleop::records\n");
  return true;
}

}  // namespace teleop::ormgen
