# Writes OUTPUT, a C++ file holding the text of each JSON file of INPUTS as the demo model records
# that demoModelRecords() returns. Run by the build whenever one of the files changes.
set(body "")
set(count 0)
foreach(path IN LISTS INPUTS)
    get_filename_component(name ${path} NAME)
    file(READ ${path} text)
    string(APPEND body "    {\"${name}\", R\"nevrix_json(${text})nevrix_json\"},\n")
    math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
    set(table "std::span<const DemoRecordText> demoModelRecords() {\n    return {};\n}\n")
else()
    set(table "namespace {\nconstexpr DemoRecordText kDemoRecords[] = {\n${body}};\n}\n\n"
        "std::span<const DemoRecordText> demoModelRecords() {\n    return kDemoRecords;\n}\n")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from models/*.json by cmake/EmbedModelRecords.cmake; do not edit.\n"
    "#include \"app/ModelRecords.h\"\n\nnamespace nevrix {\n\n${table}\n} // namespace nevrix\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
