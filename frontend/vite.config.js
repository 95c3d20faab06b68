import { defineConfig } from "vite";

// The backend serves dist/ as it is; the page and its style keep the fixed
// names app.js and app.css that the launcher's tests and the window expect.
export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: "app.js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: (info) => (info.name && info.name.endsWith(".css") ? "app.css" : "assets/[name]-[hash][extname]")
      }
    }
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.{js,jsx}"]
  }
});
