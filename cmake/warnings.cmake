# One set of warnings for every target of ours.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wno-missing-field-initializers
                       -Wno-restrict)  # GCC 12 false positives inside std::string
