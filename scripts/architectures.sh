# Sourced: reads cmake/architectures.txt, the table of the architectures hues is built for and of
# the kernels their builds are booted on.
architectures_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/architectures.txt

table_field() {  # KIND NAME COLUMN: the COLUMNth field (1 is the name) of that kind's row NAME
  awk -v kind="$1" -v name="$2" -v column="$3" '$1 == kind && $2 == name { print $(column + 1) }' \
    "$architectures_table"
}

architecture_triplet() { table_field arch "$1" 2; }
architecture_qemu_user() { table_field arch "$1" 5; }

kernel_package() { table_field kernel "$1" 2; }
kernel_emulator_package() { table_field kernel "$1" 3; }
kernel_console() { table_field kernel "$1" 4; }
kernel_machine() {  # KERNEL: the emulated machine's command, the rest of the row
  awk -v name="$1" '$1 == "kernel" && $2 == name { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' \
    "$architectures_table"
}

architectures_checked_by() {  # PART: the architectures whose checks column names PART, in order
  awk -v part="$1" '$1 == "arch" && index("," $8 ",", "," part ",") { print $2 }' "$architectures_table"
}

architectures_built() {  # every architecture some part checks
  awk '$1 == "arch" && $8 != "-" { print $2 }' "$architectures_table"
}

# The machines booted under qemu-system, as MACHINE BUILD KERNEL lines: each architecture's build
# on each of its kernels, the first machine named as the architecture, any other ARCH-on-KERNEL.
vm_machines() {
  awk '$1 == "arch" && $7 != "-" {
    n = split($7, kernels, ",")
    for (i = 1; i <= n; i++) print (i == 1 ? $2 : $2 "-on-" kernels[i]), $2, kernels[i]
  }' "$architectures_table"
}
