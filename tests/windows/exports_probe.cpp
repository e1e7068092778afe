// exports_probe.cpp - a program that carries the library and exports its
// functions as Varnel.exe does; only its export table is looked at.
int main() {
  return 0;
}
