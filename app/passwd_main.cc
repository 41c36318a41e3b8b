// lanvela-passwd: asks for a password without echo and prints a fresh salt
// and the digest as the two settings, ready for an environment file.
#include <iostream>

#include "platform/env.h"
#include "shell/auth.h"

int main() {
  auto& env = lanvela::platform::env();
  env.PrepareProcess();
  std::string first, second;
  if (!env.ReadSecretLine("새 비밀번호: ", &first)) {
    env.WriteError("비밀번호를 읽지 못했습니다.\n");
    return 1;
  }
  if (first.empty()) {
    env.WriteError("빈 비밀번호는 쓸 수 없습니다.\n");
    return 1;
  }
  // Without a second line (input from a pipe) the first one stands.
  if (env.ReadSecretLine("비밀번호 확인: ", &second) && second != first) {
    env.WriteError("두 비밀번호가 다릅니다.\n");
    return 1;
  }
  std::string salt = lanvela::randomSalt(20);
  std::cout << "LANVELA_PW_SALT=" << salt << "\n"
            << "LANVELA_PW_DIGEST=" << lanvela::hashWithSalt(salt, first)
            << "\n";
  return 0;
}
