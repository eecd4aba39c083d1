# Sourced by the benchmark scripts: names the machine that their figures come from, so figures
# taken on different machines can be told apart.
#   print_machine      "[bench] processor: <model name>, <n> processors (<flags>)"
print_machine() {
  local model flags
  model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
  flags=$(grep -o -w -E 'avx2|avx512f' /proc/cpuinfo | sort -u | tr '\n' ' ' | sed 's/ $//')
  echo "[bench] processor: ${model:-unknown}, $(nproc) processors (${flags:-no avx2})"
}
