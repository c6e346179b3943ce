# Warnings are errors in our own code; third-party code (GoogleTest) is built without them.
function(tql_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                           -Wold-style-cast -Werror)
endfunction()
