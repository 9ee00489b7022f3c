# Targets that still compile file by file: two or more of their sources define the same name for
# themselves (in an anonymous namespace or static), so their unity batches would not compile, or
# a call of one file could pick another file's function. scripts/unity-check lists the names;
# make them unique (or share the helper through a header) and take the target off this list.
# New modules and test programs start in unity batches and stay off it.
set(VY_UNITY_PENDING
)
