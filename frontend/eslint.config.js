// The page's linter: the recommended rules and the hooks' rules, nothing of
// style. Preact's JSX is parsed by the linter's own parser.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

// The core rule on unused names does not see a component used only as a JSX
// tag; this marks each tag's name as used, so an import left behind is still
// caught.
const jsxNames = {
  rules: {
    "uses-vars": {
      meta: { type: "problem", schema: [] },
      create: (context) => ({
        JSXOpeningElement(node) {
          let name = node.name;
          while (name.type === "JSXMemberExpression") name = name.object;
          if (name.type === "JSXIdentifier" && /^[A-Z]/.test(name.name)) context.sourceCode.markVariableAsUsed(name.name, node);
        }
      })
    }
  }
};

export default [
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  {
    files: ["**/*.{js,jsx,mjs}"],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
      parserOptions: { ecmaFeatures: { jsx: true } },
      globals: { ...globals.browser }
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    plugins: { "react-hooks": reactHooks, jsx: jsxNames },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      // The screens' effects run on purpose when one value changes (data
      // loaded, a count of saves), not on every name they read.
      "react-hooks/exhaustive-deps": "off",
      "jsx/uses-vars": "error",
      "no-unused-vars": ["error", { args: "none", caughtErrors: "none" }]
    }
  },
  // The end-to-end driver and the build's settings run in Node.
  { files: ["e2e/**", "*.config.js"], languageOptions: { globals: { ...globals.node } } },
  { files: ["src/**/*.test.{js,jsx}"], languageOptions: { globals: { ...globals.node } } }
];
