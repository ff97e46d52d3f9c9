# proto_generate(<out-var> <import-root> <WITH_GRPC|NO_GRPC> rel/path.proto...)
# One protoc run per file. Outputs are named after the path relative to the
# import root, so registered file names come out exactly as written; the
# DEPFILE makes edits of imported files regenerate their importers.
set(GATEWAY_PROTO_ROOT /usr/share/gocode/src/github.com/grpc-ecosystem/grpc-gateway
    CACHE PATH "root holding protoc-gen-swagger/options/*.proto")
set(GOOGLEAPIS_PROTO_ROOT ${GATEWAY_PROTO_ROOT}/third_party/googleapis
    CACHE PATH "root holding google/api/*.proto and google/rpc/*.proto")
set(PROTO_ROOT ${CMAKE_SOURCE_DIR}/proto)
set(PROTO_GEN_DIR ${CMAKE_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${PROTO_GEN_DIR})
set(PROTO_IMPORT_FLAGS -I${PROTO_ROOT} -I${GOOGLEAPIS_PROTO_ROOT} -I${GATEWAY_PROTO_ROOT}
    -I${Protobuf_INCLUDE_DIRS})

function(proto_generate out_var root grpc_mode)
  set(srcs ${${out_var}})
  foreach(rel IN LISTS ARGN)
    string(REGEX REPLACE "\\.proto$" "" stem "${rel}")
    set(outs ${PROTO_GEN_DIR}/${stem}.pb.cc ${PROTO_GEN_DIR}/${stem}.pb.h)
    set(grpc_args)
    if(grpc_mode STREQUAL "WITH_GRPC")
      list(APPEND outs ${PROTO_GEN_DIR}/${stem}.grpc.pb.cc ${PROTO_GEN_DIR}/${stem}.grpc.pb.h)
      set(grpc_args --grpc_out=${PROTO_GEN_DIR}
                    --plugin=protoc-gen-grpc=$<TARGET_FILE:gRPC::grpc_cpp_plugin>)
    endif()
    string(MAKE_C_IDENTIFIER "${stem}" dep_name)
    add_custom_command(
      OUTPUT ${outs}
      COMMAND protobuf::protoc --cpp_out=${PROTO_GEN_DIR} ${grpc_args}
              --dependency_out=${PROTO_GEN_DIR}/${dep_name}.d
              ${PROTO_IMPORT_FLAGS} ${root}/${rel}
      DEPENDS ${root}/${rel} protobuf::protoc gRPC::grpc_cpp_plugin
      DEPFILE ${PROTO_GEN_DIR}/${dep_name}.d
      COMMENT "protoc ${rel}"
      VERBATIM)
    list(APPEND srcs ${outs})
  endforeach()
  set(${out_var} ${srcs} PARENT_SCOPE)
endfunction()

# orm_generate(<out-var> <import-root> rel/path.proto...)
# Row types of record files: runs protoc-gen-orm (src/ormgen), which writes
# <stem>.orm.h and <stem>.orm.cc beside the file's generated message code.
function(orm_generate out_var root)
  set(srcs ${${out_var}})
  foreach(rel IN LISTS ARGN)
    string(REGEX REPLACE "\\.proto$" "" stem "${rel}")
    set(outs ${PROTO_GEN_DIR}/${stem}.orm.cc ${PROTO_GEN_DIR}/${stem}.orm.h)
    string(MAKE_C_IDENTIFIER "${stem}_orm" dep_name)
    add_custom_command(
      OUTPUT ${outs}
      COMMAND protobuf::protoc --plugin=protoc-gen-orm=$<TARGET_FILE:protoc-gen-orm> --orm_out=${PROTO_GEN_DIR}
              --dependency_out=${PROTO_GEN_DIR}/${dep_name}.d ${PROTO_IMPORT_FLAGS} ${root}/${rel}
      DEPENDS ${root}/${rel} protobuf::protoc protoc-gen-orm
      DEPFILE ${PROTO_GEN_DIR}/${dep_name}.d
      COMMENT "protoc-gen-orm ${rel}"
      VERBATIM)
    list(APPEND srcs ${outs})
  endforeach()
  set(${out_var} ${srcs} PARENT_SCOPE)
endfunction()
