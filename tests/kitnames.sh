# kitnames.sh - the names the kit's header declares, read from it with sed
# alone (sourced by manual.sh and kitstage/run.sh):
#   kit_functions HEADER   each function, one a line: every declaration of
#                          one starts its line, "type name(", the type with
#                          any * before the name
#   kit_globals HEADER     each session global, a row X(type, name, bounds)
#                          of PUMO_GLOBALS
kit_functions() {
	sed -n -E -e '/^(typedef|static_assert|_Static_assert|#)/d' \
		-e 's/^[A-Za-z_][A-Za-z0-9_ ]*[ *]([a-z_][a-z0-9_]*)\(.*/\1/p' "$1"
}
kit_globals() {
	sed -n -E 's/^[[:space:]]*X\([^,]*,[[:space:]]*([a-z_][a-z0-9_]*),.*/\1/p' "$1"
}
