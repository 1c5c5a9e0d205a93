// A second process for the stand-in's tests.
//   standin_helper call <operation> <JSON array of arguments>   prints the handler's answer
//   standin_helper calls <JSON array of [operation, arguments]>  prints the answers as a JSON array
//   standin_helper hammer <file>                                 rewrites an option store forever
//   standin_helper count <file> <prefix>                         sets <prefix><n> for n = 0, 1, ... and
//                                                                prints each n once its write returned
#include "operation_registry.h"
#include "option_store.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace standin;
    if (argc == 4 && std::string(argv[1]) == "call") {
        const auto handler = findCall(argv[2]);
        if (!handler) return 2;
        const Json args = Json::parse(argv[3]);
        try {
            std::cout << (*handler)(Args(args.begin(), args.end())).dump() << std::endl;
        } catch (const CoreFailure& failure) {
            std::cerr << "failure: " << failure.message << std::endl;
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "calls") {
        Json answers = Json::array();
        for (const auto& step : Json::parse(argv[2])) {
            const Json& args = step.at(1);
            const auto handler = findCall(step.at(0).get<std::string>());
            if (!handler) return 2;
            try {
                answers.push_back((*handler)(Args(args.begin(), args.end())));
            } catch (const CoreFailure& failure) {
                std::cerr << "failure: " << failure.message << std::endl;
                return 1;
            }
        }
        std::cout << answers.dump() << std::endl;
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "hammer") {
        OptionStore store(argv[2], std::make_shared<SecretBox>(std::string(argv[2]) + ".key"));
        const std::string big(256 * 1024, 'x'); // large enough that a write takes a while
        for (long round = 0;; ++round) {
            store.set("round", std::to_string(round));
            store.set("payload", big + std::to_string(round));
            if (round == 0) std::cout << "ready" << std::endl;
        }
    }
    if (argc == 4 && std::string(argv[1]) == "count") {
        OptionStore store(argv[2], std::make_shared<SecretBox>(std::string(argv[2]) + ".key"));
        for (long n = 0;; ++n) {
            store.set(argv[3] + std::to_string(n), "Y");
            std::cout << n << std::endl;
        }
    }
    return 2;
}
